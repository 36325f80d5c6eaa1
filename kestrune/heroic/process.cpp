#include "kestrune/heroic/heroic.h"

#include "kestrune/base/files.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <set>
#include <sys/types.h>

namespace kestrune::heroic {

namespace {

constexpr std::string_view PROCESS_NAME = "heroic";

std::string trimmed_lower(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool all_digits(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Processes whose comm reads `comm`; unreadable entries are skipped.
std::set<long> processes_named(const fs::path& proc, std::string_view comm) {
    std::set<long> pids;
    std::error_code ec;
    fs::directory_iterator it(proc, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!all_digits(name) || name.size() > 9) continue;
        const auto text = files::read_file(it->path() / "comm");
        if (text && trimmed_lower(*text) == comm) pids.insert(std::stol(name));
    }
    return pids;
}

// The fourth field of /proc/<pid>/stat. The name in parentheses may hold blanks and
// parentheses itself, so the fields are counted from the last ")". 0 on any failure.
long parent_of(const fs::path& proc, long pid) {
    const auto text = files::read_file(proc / std::to_string(pid) / "stat");
    if (!text) return 0;
    const auto close = text->rfind(')');
    if (close == std::string::npos) return 0;
    const std::string rest = text->substr(close + 1);
    std::size_t pos = 0;
    std::string word;
    for (int field = 0; field < 2; ++field) {
        while (pos < rest.size() && std::isspace(static_cast<unsigned char>(rest[pos]))) ++pos;
        const std::size_t start = pos;
        while (pos < rest.size() && !std::isspace(static_cast<unsigned char>(rest[pos]))) ++pos;
        word = rest.substr(start, pos - start);
    }
    if (!all_digits(word) || word.size() > 9) return 0;
    return std::stol(word);
}

}  // namespace

bool is_running(const fs::path& proc, std::string_view comm) { return !processes_named(proc, comm).empty(); }

bool request_close(const fs::path& proc, std::string_view comm) {
    const std::set<long> pids = processes_named(proc, comm);
    bool delivered = false;
    for (const long pid : pids) {
        if (pid <= 1 || pids.count(parent_of(proc, pid))) continue;
        if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0) delivered = true;
    }
    return delivered;
}

bool is_running() { return is_running("/proc", PROCESS_NAME); }

bool request_close() { return request_close("/proc", PROCESS_NAME); }

}  // namespace kestrune::heroic
