#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// A real local web server for the online tests: tests/support/https_server.py run with
// python3 on 127.0.0.1, with certificates made by openssl once per test program.
namespace testing_support {

struct TestCertificates {
    fs::path ca;                       // the test CA; point SSL_CERT_FILE at it
    fs::path server_cert, server_key;  // for 127.0.0.1, signed by the CA
};

// Made on first use in a temporary folder that lives until the program ends. The servers of
// the refusing modes get their certificates on demand: one signed by the CA for another host
// name, and a self-signed one for 127.0.0.1. Throws std::runtime_error when openssl fails.
const TestCertificates& test_certificates();

class LocalServer {
public:
    enum class Mode { trusted, wrong_name, untrusted, plain };

    explicit LocalServer(Mode mode = Mode::trusted);
    ~LocalServer();  // closes the server's input, which ends it; killed when it lingers
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port><path>" (http: in plain mode).
    std::string url(std::string_view path = "/") const;

    // Replaces the whole route table (see https_server.py for the rule members).
    void set_routes(const nlohmann::json& rules);
    // Every request so far, oldest first: {"path", "query", "headers"}.
    std::vector<nlohmann::json> requests() const;
    void clear_requests();
    // Requests for `path` only.
    std::vector<nlohmann::json> requests_for(std::string_view path) const;

private:
    void stop();

    TempDir dir_;
    int pid_ = -1;
    int input_fd_ = -1;
    int port_ = 0;
    Mode mode_;
};

// One route rule serving `body` at `path`.
nlohmann::json route(std::string path, std::string body, nlohmann::json extra = nlohmann::json::object());
// One route rule serving raw bytes.
nlohmann::json route_bytes(std::string path, std::string_view bytes, nlohmann::json extra = nlohmann::json::object());

// Real image headers: a complete small PNG, and a JPEG whose frame header follows APP0,
// APP1, a quantisation table and a Huffman table (C4).
std::string png_bytes(int width, int height);
std::string jpeg_bytes(int width, int height);

}  // namespace testing_support
