#pragma once

#include "kestrune/base/version.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The program's one way of fetching from the web: HTTPS with certificate and host-name checks
// always on, a fixed User-Agent, an inactivity time-out and bodies read as a stream. Shared by
// the release check, cover art and the profile download. Every call is self-contained (a new
// connection and TLS setup each time), so it is safe to use from several threads at once.
namespace kestrune::online::https {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sent with every request unless the caller names its own.
inline const Headers HEADERS = {{"User-Agent", std::string("Kestrune/") + VERSION}};

// Certificate bundles tried, in order, when SSL_CERT_FILE is not set: the first regular file
// that holds certificates is trusted in addition to the system's default store. An AppImage
// carries its own TLS library, whose compiled-in bundle path may not exist on this distribution.
inline const std::vector<std::string> CA_BUNDLES = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

// The trust settings of one TLS connection. Certificate and host-name verification are
// always on and cannot be switched off; only which certificates are trusted varies.
struct TlsContext {
    std::string ca_file;  // extra trusted certificates; empty: the system's default store only
};

// A new context for one request: SSL_CERT_FILE when set and not empty, else the first usable
// file of `bundles`. Nothing is cached; the environment is read on every call.
TlsContext ssl_context(const std::vector<std::string>& bundles = CA_BUNDLES);

struct Request {
    std::string url;
    double timeout = 15;  // seconds without any progress before the request fails
    // Seconds for the whole request, from the first connection to the body's last byte: a
    // server that keeps sending a byte now and then never trips the time-out above, and would
    // otherwise keep the request going for as long as it likes.
    double deadline = 60;
    Headers headers = HEADERS;
    // Refuse any address, redirects included, that is not https: (nothing is sent at all).
    bool https_only = false;
    // Set from another thread to abandon the request at its next step.
    const std::atomic<bool>* cancel = nullptr;
};

// The answer to a GET whose status was 2xx, with its body still on the wire.
class Response {
public:
    struct State;
    explicit Response(std::unique_ptr<State> state);
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    long status() const;
    // The last value of a response header, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // Reads up to `max` bytes, waiting until that many have come or the body has ended;
    // empty at the end. Throws kestrune::Error on a network error or a time-out.
    std::string read(std::size_t max);
    // The whole body, which must not be larger than `ceiling` bytes (a larger one is an
    // error; at most `ceiling` + 1 bytes are ever held). Throws kestrune::Error.
    std::string read_all(std::size_t ceiling);

private:
    std::unique_ptr<State> state_;
};

// Starts a GET and waits for the response's headers. Throws kestrune::Error on a network,
// TLS or HTTP error (any status outside 200-299 after redirects) or a time-out.
Response open(const Request& request);

// GET `url` with HEADERS and the default deadline; http: and https: addresses are accepted.
Response urlopen(const std::string& url, double timeout = 15);

// True when `url` starts with the https: scheme (in any case).
bool is_https(std::string_view url);

}  // namespace kestrune::online::https
