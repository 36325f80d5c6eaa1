/*
 * Runs a Python web server as a child process, has openssl make the certificates it presents, and
 * builds route rules and image bytes for it to serve. Parent and child work through files in a
 * temporary folder: the route table goes in, the request log comes back. The child reports its
 * port as a line on one pipe, while the other pipe, its standard input, stays open until stop()
 * closes it. Certificates are made once and shared by the servers of a test program.
 */
#include "support/online_fixtures.h"

#include "kestrune/base/process.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace {

using Json = nlohmann::json;

void openssl(const std::vector<std::string>& args, const fs::path& folder) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = kestrune::base::process::run(argv, std::chrono::seconds(30));
    if (!result.ok()) throw std::runtime_error("openssl failed in " + folder.string() + ": " + result.err);
}

// One openssl run per certificate: a new EC key and a certificate for it, signed by the
// test CA when `signer` is given, else self-signed.
void make_certificate(const fs::path& dir, const std::string& name, const std::vector<std::string>& extensions,
                      const std::string& signer = {}) {
    // -nodes leaves the key without a password, so nothing stops to ask for one. Two days are
    // enough, as the files are made anew in each test program.
    std::vector<std::string> args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                     "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string(),
                                     "-subj", "/CN=" + name, "-days", "2"};
    if (!signer.empty()) {
        // The signer's .pem and .key must already lie in `dir`, so the CA has to be made before a
        // certificate that names it.
        args.insert(args.end(), {"-CA", (dir / (signer + ".pem")).string(), "-CAkey", (dir / (signer + ".key")).string()});
    }
    for (const auto& extension : extensions) args.insert(args.end(), {"-addext", extension});
    openssl(args, dir);
}

const std::vector<std::string> SERVER_EXTENSIONS = {"basicConstraints=critical,CA:FALSE", "keyUsage=digitalSignature",
                                                    "extendedKeyUsage=serverAuth"};

// Current TLS clients match the host against these alternative names, not the CN in the subject,
// so this list decides which host a certificate fits.
std::vector<std::string> server_extensions(const std::string& alt_names) {
    auto extensions = SERVER_EXTENSIONS;
    extensions.push_back("subjectAltName=" + alt_names);
    return extensions;
}

std::string python() {
    // The system interpreter starts fastest; a version manager's shim also works.
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    if (const auto found = kestrune::base::process::which("python3")) return found->string();
    throw std::runtime_error("python3 is needed for the online tests");
}

// Beside this source file, wherever the tests run from.
fs::path server_script() { return fs::path(__FILE__).parent_path() / "https_server.py"; }

// Collects output until a newline is in it, so a port number split over two reads still arrives
// whole. The deadline is set once and each poll gets only what is left of it, so output that
// trickles in cannot stretch the wait.
std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error("the test server did not start in time");
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read of 0 means that no write end is open any more, so the child has gone, also when
        // execv failed. This works only because the parent closes its own copy of output[1] before
        // reading.
        if (n <= 0) throw std::runtime_error("the test server ended before it printed its port");
        line.append(buffer, static_cast<size_t>(n));
    }
    return line;
}

// Highest byte first, the order PNG wants: 13 becomes 00 00 00 0D.
void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void append_u16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

// The CRC-32 of PNG, worked out bit by bit without a table. `0u - (crc & 1u)` is all ones when the
// lowest bit is set and zero otherwise, so the polynomial is mixed in only for a set bit. The four
// bytes "IEND" give 0xAE426082.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data together.
void png_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    append_u32(out, crc32(body));
}

}  // namespace

static const fs::path& certificate_dir() {
    static TempDir dir;
    return dir.path();
}

const TestCertificates& test_certificates() {
    // The initialiser runs once even if several threads ask together. When openssl throws, the
    // static stays unset and the next call tries again.
    static const TestCertificates certificates = [] {
        const fs::path& dir = certificate_dir();
        make_certificate(dir, "ca", {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"});
        make_certificate(dir, "server", server_extensions("IP:127.0.0.1,DNS:localhost"), "ca");
        return TestCertificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    }();
    return certificates;
}

// Makes the certificate on the first request and finds its file on later ones. Asking
// test_certificates() for the folder also ensures that the CA exists before it has to sign. Each
// certificate is wrong in one way only: the self-signed one names the right address, the other has
// the right signer.
static std::pair<fs::path, fs::path> refused_certificate(bool self_signed) {
    const fs::path& dir = test_certificates().ca.parent_path();
    const std::string name = self_signed ? "untrusted" : "wrongname";
    if (!fs::exists(dir / (name + ".pem"))) {
        if (self_signed) {
            make_certificate(dir, name, server_extensions("IP:127.0.0.1"));
        } else {
            make_certificate(dir, name, server_extensions("DNS:wrong-name.invalid"), "ca");
        }
    }
    return {dir / (name + ".pem"), dir / (name + ".key")};
}

LocalServer::LocalServer(Mode mode) : mode_(mode) {
    write_file(dir_ / "routes.json", "[]");
    write_file(dir_ / "requests.log", "");
    std::vector<std::string> argv = {python(),
                                     server_script().string(),
                                     "--routes",
                                     (dir_ / "routes.json").string(),
                                     "--log",
                                     (dir_ / "requests.log").string()};
    if (mode == Mode::plain) {
        argv.push_back("--plain");
    } else {
        const auto& certs = test_certificates();
        const auto [cert, key] = mode == Mode::trusted ? std::pair{certs.server_cert, certs.server_key}
                                                       : refused_certificate(mode == Mode::untrusted);
        argv.insert(argv.end(), {"--cert", cert.string(), "--key", key.string()});
    }

    // Close-on-exec keeps these ends out of other child programs: a second server holding a copy
    // of input[1] would keep this one's input open after stop(). dup2 clears the flag on its
    // copies, so the server still gets descriptors 0 and 1.
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Built before the fork, because allocating memory in the child could hang if another thread
    // held the heap's lock at that moment. The pointers lead into argv's strings, so argv must
    // stay unchanged until execv.
    std::vector<char*> args;
    for (auto& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_fd_ = input[1];
    try {
        port_ = std::stoi(read_line(output[0], std::chrono::seconds(15)));
    } catch (...) {
        ::close(output[0]);
        // No destructor runs for an object whose constructor throws, so the child must be ended
        // here.
        stop();
        throw;
    }
    ::close(output[0]);
}

LocalServer::~LocalServer() { stop(); }

// Closing the input asks the server to end; it then has three seconds before it is killed. Both
// members are reset, so a further call does nothing.
void LocalServer::stop() {
    if (input_fd_ >= 0) ::close(input_fd_);
    input_fd_ = -1;
    if (pid_ <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    // 0 means the child still runs. Its pid, once collected, or -1 on an error ends the loop.
    // After SIGKILL the wait blocks, so that no zombie is left.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::string LocalServer::url(std::string_view path) const {
    return std::string(mode_ == Mode::plain ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
}

// The rename swaps the finished file in as one step, so a reader sees the old table or the new one
// and never half of it.
void LocalServer::set_routes(const Json& rules) {
    write_file(dir_ / "routes.next", rules.dump());
    fs::rename(dir_ / "routes.next", dir_ / "routes.json");
}

void LocalServer::clear_requests() { write_file(dir_ / "requests.log", ""); }

std::vector<Json> LocalServer::requests() const {
    std::vector<Json> entries;
    std::ifstream in(dir_ / "requests.log");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) entries.push_back(Json::parse(line));
    }
    return entries;
}

std::vector<Json> LocalServer::requests_for(std::string_view path) const {
    std::vector<Json> matching;
    for (auto& entry : requests()) {
        if (entry["path"] == path) matching.push_back(entry);
    }
    return matching;
}

Json route(std::string path, std::string body, Json extra) {
    Json rule = {{"path", std::move(path)}, {"body", std::move(body)}};
    // Merged last, so a member of `extra` named "path" or "body" replaces the one set above.
    rule.update(extra);
    return rule;
}

Json route_bytes(std::string path, std::string_view bytes, Json extra) {
    // JSON strings must be valid UTF-8 and dump() throws on other bytes, so raw bytes such as an
    // image's travel as base64.
    const QByteArray encoded = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    Json rule = {{"path", std::move(path)}, {"body_base64", encoded.toStdString()}};
    rule.update(extra);
    return rule;
}

std::string png_bytes(int width, int height) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    append_u32(header, static_cast<std::uint32_t>(width));
    append_u32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    png_chunk(out, "IHDR", header);
    // A row is one filter byte and three bytes per pixel, all zero here: unfiltered black. A
    // picture 2 wide and 3 high takes 3 * (1 + 6) = 21 bytes.
    const QByteArray rows(static_cast<qsizetype>(height) * (1 + 3 * width), '\0');
    const QByteArray zlib = qCompress(rows).mid(4);  // qCompress prefixes the length
    png_chunk(out, "IDAT", std::string_view(zlib.data(), static_cast<size_t>(zlib.size())));
    png_chunk(out, "IEND", "");
    return out;
}

// Each segment carries its length, which counts its own two bytes but not the marker, so 0x10 goes
// with 18 bytes in all. A reader steps from segment to segment by these lengths to reach the frame
// header. The strings are given explicit sizes because a zero byte would otherwise end them.
std::string jpeg_bytes(int width, int height) {
    std::string out = "\xFF\xD8";
    out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // The literal is split before "Exif" because E is a hex digit and would be read as part of
    // \x10.
    out += std::string("\xFF\xE1\x00\x10" "Exif\x00\x00" "II*\x00\x08\x00\x00\x00", 18);
    out += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    // A Huffman table: its bytes would read as a tiny picture if taken for a frame header.
    out += std::string("\xFF\xC4\x00\x1F\x00", 5);
    out += std::string("\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00", 16);
    out += std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B", 12);
    out += std::string("\xFF\xC0\x00\x11\x08", 5);
    // Height comes before width, unlike in PNG, and each has 16 bits, so sizes above 65535 would
    // lose their upper bits.
    append_u16(out, static_cast<unsigned>(height));
    append_u16(out, static_cast<unsigned>(width));
    out += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    out += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14);
    out += std::string("\x12\x34\x56\x78\xFF\xD9", 6);
    return out;
}

}  // namespace testing_support
