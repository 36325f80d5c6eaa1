/*
 * Runs one GET per Response on libcurl's multi interface, driven entirely by the calling thread.
 * open checks the address, prepares a Response::State and pumps it until the final headers are in;
 * read and read_all then pump the same state for the body. libcurl hands data to the static
 * callbacks, which fill the state's headers and body and note the time of progress. Between calls
 * nothing is transferred, because only pump moves the transfer on. The state sits on the heap, so
 * the pointers libcurl holds to it survive a move of the Response.
 */
#include "kestrune/online/https_client.h"

#include "kestrune/base/error.h"
#include "kestrune/base/text.h"
#include "kestrune/online/curl_library.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace kestrune::online::https {

namespace {

using base::text::lower;
using base::text::trimmed;

using Clock = std::chrono::steady_clock;

// libcurl is loaded and set up once before the first handle; a function-local static makes
// that safe when the first requests come from several threads at once.
void init_curl_once() {
    // If libcurl cannot be loaded, curl() throws from here and the static stays unset. A failed
    // global_init, by contrast, is remembered, and later requests fail at once.
    static const bool ready = curl().global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) throw Error("The web access library could not be started.");
}

// "1 second", "0.3 seconds", "15 seconds".
std::string seconds_text(double seconds) {
    // A stream prints 15.0 as "15", where std::to_string would give "15.000000".
    std::ostringstream out;
    out << seconds << (seconds == 1 ? " second" : " seconds");
    return out.str();
}

// A file counts as a certificate bundle when it is a regular file holding at least one
// PEM certificate, which is what the TLS library needs to load it.
bool is_loadable_bundle(const std::string& path) {
    // stat follows symbolic links, so a link to a bundle counts; a directory does not.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    return text.find("-----BEGIN CERTIFICATE-----") != std::string::npos;
}

// The address as libcurl wants it: percent-encoded, http or https, with a host.
std::string checked_url(const std::string& url) {
    // Tolerant parsing accepts an address with, say, a plain space, which is then encoded as %20.
    // The error shows the address as the caller wrote it.
    const QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty()) {
        throw Error(url + " is not a web address.");
    }
    return parsed.toEncoded().toStdString();
}

}  // namespace

struct Response::State {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    std::string url;
    double timeout = 15;
    double deadline = 60;
    // The maximum stands for no deadline, so pump needs no special case for it.
    Clock::time_point give_up_at = Clock::time_point::max();
    bool https_only = false;
    // Borrowed from the request and read in each round of pump, so the flag must outlive the
    // Response, not just the call to open.
    const std::atomic<bool>* cancel = nullptr;

    std::string body;  // received and not yet read
    std::size_t hold_limit = 0;  // when not 0, receiving more than this aborts the transfer
    bool over_limit = false;
    Headers headers;   // of the latest response in a redirect chain
    long status = 0;
    bool final_headers = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    Clock::time_point last_progress = Clock::now();
    // libcurl writes its message here through a plain pointer, so the buffer must last as long as
    // the easy handle.
    char error_text[CURL_ERROR_SIZE] = {};

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // The order matters: the easy handle leaves the multi handle before either is cleaned up, and
    // the header list goes last because the easy handle refers to it. The null checks cover a
    // state whose setup failed halfway.
    ~State() {
        // Only made once libcurl is loaded, so nothing here can find it missing.
        if (multi && easy) curl().multi_remove_handle(multi, easy);
        if (easy) curl().easy_cleanup(easy);
        if (multi) curl().multi_cleanup(multi);
        if (header_list) curl().slist_free_all(header_list);
    }

    static size_t on_body(char* data, size_t size, size_t count, void* self) {
        auto& state = *static_cast<State*>(self);
        const size_t n = size * count;
        state.last_progress = Clock::now();
        // With a limit of 1000 and 900 bytes held, a block of 200 is refused whole. libcurl then
        // reports a write error, and over_limit tells fail_transfer the real cause.
        if (state.hold_limit && state.body.size() + n > state.hold_limit) {
            state.over_limit = true;
            return 0;  // makes libcurl abort the transfer
        }
        state.body.append(data, n);
        return n;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* self) {
        auto& state = *static_cast<State*>(self);
        const size_t n = size * count;
        state.last_progress = Clock::now();
        state.take_header_line(trimmed(std::string_view(data, n)));
        return n;
    }

    // Takes one trimmed line at a time: a status line starts a new response and drops the previous
    // one's headers, an empty line ends the headers, and the rest are name and value pairs.
    // "HTTP/1.1 302 Found" gives status 302; a status line without a space gives 0.
    void take_header_line(const std::string& line) {
        if (line.rfind("HTTP/", 0) == 0) {
            headers.clear();
            final_headers = false;
            const auto space = line.find(' ');
            status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
            return;
        }
        if (line.empty()) {
            // The end of one response's headers. An informational answer or a redirect that
            // libcurl is about to follow is not the answer we wait for.
            const bool informational = status >= 100 && status < 200;
            // A 3xx without a Location header cannot be followed, so it counts as final and open
            // rejects it by its status.
            const bool followed = status >= 300 && status < 400 && find_header("location").has_value();
            if (!informational && !followed) final_headers = true;
            return;
        }
        // Only the first colon splits, so "X: a:b" keeps the value "a:b".
        const auto colon = line.find(':');
        if (colon == std::string::npos) return;
        headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }

    std::optional<std::string> find_header(std::string_view name) const {
        const std::string wanted = lower(name);
        std::optional<std::string> found;
        for (const auto& [key, value] : headers) {
            // There is no early exit, so the last of several headers with the same name wins.
            if (lower(key) == wanted) found = value;
        }
        return found;
    }

    [[noreturn]] void fail_transfer() const {
        // This comes first because an exceeded limit reaches libcurl's result only as a general
        // write error.
        if (over_limit) throw Error("The answer from " + url + " is larger than " + std::to_string(hold_limit) + " bytes.");
        if (result == CURLE_OPERATION_TIMEDOUT) {
            throw Error("No data came from " + url + " for " + seconds_text(timeout) + ".");
        }
        // open has already checked the first address for https:, so a refused protocol is put down
        // to a redirect.
        if (https_only && result == CURLE_UNSUPPORTED_PROTOCOL) {
            throw Error(url + " redirected to an address that is not https:, so it was not followed.");
        }
        std::string reason = trimmed(error_text);
        // The buffer can be empty even on failure; libcurl's general text for the code is used
        // then.
        if (reason.empty()) reason = curl().easy_strerror(result);
        while (!reason.empty() && reason.back() == '.') reason.pop_back();
        throw Error("Could not download " + url + ": " + reason + ".");
    }

    // Drives the transfer until `enough()` holds or it has ended. Throws on a failed transfer,
    // a time-out without progress, or a cancel.
    template <typename Enough>
    void pump(Enough enough) {
        // Each round lets libcurl work before looking at the clock, so data that arrived while the
        // caller was busy elsewhere still counts as progress. The loop may also end because the
        // transfer is done although enough() never held; callers must cope with less than they
        // asked for.
        while (!done && !enough()) {
            if (cancel && cancel->load()) throw Error("The download from " + url + " was cancelled.");
            int running = 0;
            if (curl().multi_perform(multi, &running) != CURLM_OK) {
                throw Error("Could not download " + url + ": the web access library failed.");
            }
            int queued = 0;
            // The whole queue is drained, and the result is copied at once because the message
            // belongs to libcurl.
            while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    done = true;
                    result = message->data.result;
                }
            }
            // Asked again before the time checks, so a round that brought what was wanted cannot
            // end as a time-out.
            if (done || enough()) break;
            const auto now = Clock::now();
            const auto idle = now - last_progress;
            const auto allowed = std::chrono::duration<double>(timeout);
            if (idle >= allowed) {
                throw Error("No data came from " + url + " for " + seconds_text(timeout) + ".");
            }
            if (now >= give_up_at) {
                throw Error("The answer from " + url + " did not arrive in full within " + seconds_text(deadline) +
                            ", so it was given up.");
            }
            // Waits no longer than the nearer of the two limits. The cast cuts off part
            // milliseconds, so one is added: 5.7 ms left becomes 6, not 5. The cap of 100 ms keeps
            // the cancel flag looked at often: with 12 s left it still waits 100 ms at most.
            const auto left = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(allowed - idle).count(),
                                       std::chrono::duration_cast<std::chrono::milliseconds>(give_up_at - now).count()) +
                              1;
            curl().multi_poll(multi, nullptr, 0, static_cast<int>(std::clamp<long long>(left, 1, 100)), nullptr);
        }
        // A failed transfer throws even when enough bytes are held, so a broken body is not passed
        // on as a good one.
        if (done && result != CURLE_OK) fail_transfer();
    }
};

Response::Response(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete State to
// delete it. A moved-from Response holds no state, so its other methods must not be called.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

long Response::status() const { return state_->status; }

std::optional<std::string> Response::header(std::string_view name) const { return state_->find_header(name); }

std::string Response::read(std::size_t max) {
    State& s = *state_;
    if (max == 0) return {};
    // One round can bring more than asked for. With 10 bytes held and a max of 4, 4 are returned
    // and 6 wait for the next call; a shorter chunk means the body has ended.
    s.pump([&] { return s.body.size() >= max; });
    const std::size_t n = std::min(max, s.body.size());
    std::string chunk = s.body.substr(0, n);
    s.body.erase(0, n);
    return chunk;
}

std::string Response::read_all(std::size_t ceiling) {
    State& s = *state_;
    const auto too_large = [&] {
        return Error("The answer from " + s.url + " is larger than " + std::to_string(ceiling) + " bytes.");
    };
    if (const auto length = s.find_header("content-length")) {
        // Refuses a too large answer before its body is fetched. More than 18 digits is refused
        // unconverted, as stoull could overflow. Without a usable length, the limit in on_body
        // does the work.
        if (base::text::all_digits(*length) && (length->size() > 18 || std::stoull(*length) > ceiling)) throw too_large();
    }
    // These bytes came in while open waited for the headers, before a limit was set.
    if (s.body.size() > ceiling) throw too_large();
    s.hold_limit = ceiling;
    // Never enough, so this runs until the transfer has ended.
    s.pump([] { return false; });
    if (s.over_limit) throw too_large();
    std::string all = std::move(s.body);
    // A moved-from string has unspecified content; clearing it makes a later read return empty.
    s.body.clear();
    return all;
}

// A text shorter than six characters is simply compared as it is: "HTTPS:" matches, "http:" does
// not.
bool is_https(std::string_view url) { return lower(url.substr(0, 6)) == "https:"; }

TlsContext ssl_context(const std::vector<std::string>& bundles) {
    TlsContext context;
    const char* cert_file = std::getenv("SSL_CERT_FILE");
    // A file named by the environment is taken without a check, and the bundles are then not
    // looked at. If none of them is usable either, ca_file stays empty and set_options leaves
    // libcurl's default in place.
    if (cert_file && *cert_file) {
        context.ca_file = cert_file;
        return context;
    }
    for (const auto& bundle : bundles) {
        if (is_loadable_bundle(bundle)) {
            context.ca_file = bundle;
            break;
        }
    }
    return context;
}

namespace {

// The transfer's state before it starts: the request's own settings and the handles.
std::unique_ptr<Response::State> new_state(const Request& request) {
    auto state = std::make_unique<Response::State>();
    state->url = request.url;
    state->timeout = request.timeout;
    state->deadline = request.deadline;
    // The deadline starts here, before connecting. Zero or less leaves give_up_at at its maximum,
    // which means no deadline.
    if (request.deadline > 0) {
        state->give_up_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(request.deadline));
    }
    state->https_only = request.https_only;
    state->cancel = request.cancel;
    state->multi = curl().multi_init();
    state->easy = curl().easy_init();
    if (!state->multi || !state->easy) throw Error("The web access library could not start a request.");
    for (const auto& [name, value] : request.headers) {
        // libcurl copies the text, so the temporary string may go; the list itself belongs to the
        // state.
        state->header_list = curl().slist_append(state->header_list, (name + ": " + value).c_str());
    }
    return state;
}

// Certificates checked against the system's bundle, TLS 1.2 at least, redirects followed
// only to the allowed protocols, and the answer fed into `s` as it comes.
void set_options(Response::State& s, const std::string& encoded_url, const Request& request) {
    const TlsContext tls = ssl_context();
    const char* protocols = request.https_only ? "https" : "http,https";
    // libcurl reads 0 as its own default connect time-out, so a tiny value such as 0.0004 s is
    // raised to 1 ms.
    const long timeout_ms = std::max(1L, static_cast<long>(request.timeout * 1000));
    CURL* easy = s.easy;
    const CurlLibrary& lib = curl();
    lib.easy_setopt(easy, CURLOPT_URL, encoded_url.c_str());
    lib.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    lib.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    lib.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    lib.easy_setopt(easy, CURLOPT_HTTPHEADER, s.header_list);
    // Without this a proxy's answer to CONNECT would reach on_header, and its 200 would pass for
    // the final answer.
    lib.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Keeps libcurl from using signals for its time-outs, which would not work with requests on
    // several threads.
    lib.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    lib.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    lib.easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!tls.ca_file.empty()) lib.easy_setopt(easy, CURLOPT_CAINFO, tls.ca_file.c_str());
    lib.easy_setopt(easy, CURLOPT_ERRORBUFFER, s.error_text);
    lib.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Response::State::on_body);
    lib.easy_setopt(easy, CURLOPT_WRITEDATA, &s);
    lib.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Response::State::on_header);
    lib.easy_setopt(easy, CURLOPT_HEADERDATA, &s);
}

}  // namespace

Response open(const Request& request) {
    if (request.https_only && !is_https(request.url)) {
        throw Error(request.url + " is not a secure https: address, so it was not contacted.");
    }
    // Checked before libcurl is loaded, so a bad address is reported without it.
    const std::string encoded = checked_url(request.url);
    init_curl_once();

    auto state = new_state(request);
    Response::State& s = *state;
    set_options(s, encoded, request);
    if (curl().multi_add_handle(s.multi, s.easy) != CURLM_OK) throw Error("The web access library could not start a request.");

    // Wait for the final answer's headers (or the first bytes of its body).
    s.last_progress = Clock::now();
    s.pump([&] { return s.final_headers || !s.body.empty(); });
    // No status line was seen, so libcurl is asked; if it knows none either, 0 fails the range
    // check below.
    if (s.status == 0) curl().easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &s.status);
    if (s.status < 200 || s.status > 299) {
        throw Error("The server answered " + request.url + " with HTTP status " + std::to_string(s.status) + ".");
    }
    return Response(std::move(state));
}

// Redirects to http: are accepted too, since https_only keeps its default of false.
Response urlopen(const std::string& url, double timeout) {
    Request request;
    request.url = url;
    request.timeout = timeout;
    return open(request);
}

}  // namespace kestrune::online::https
