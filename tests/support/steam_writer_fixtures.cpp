#include "support/steam_writer_fixtures.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace testing_support {

namespace {

std::string header(std::uint8_t type, std::string_view key) {
    std::string out(1, static_cast<char>(type));
    out += key;
    out += '\0';
    return out;
}

}  // namespace

std::string bin_text(std::string_view key, std::string_view value) {
    return header(0x01, key) + std::string(value) + '\0';
}

std::string bin_int(std::string_view key, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    std::string out = header(0x02, key);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
    return out;
}

std::string bin_block(std::string_view key, std::string_view children) {
    return header(0x00, key) + std::string(children) + '\x08';
}

std::string bin_raw(std::uint8_t type, std::string_view key, std::string_view payload) {
    return header(type, key) + std::string(payload);
}

std::string bin_shortcuts_file(std::string_view entries) { return bin_block("shortcuts", entries) + '\x08'; }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    old_soft_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = old_soft_;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler_);
}

std::string list_folder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

}  // namespace testing_support
