/*
 * Finds processes by name in a /proc-style tree and asks the topmost ones to quit with SIGTERM.
 * The overloads with a folder and a name do the work, and the plain ones pass "/proc" and
 * "heroic". Each call scans the tree anew and request_close() does not wait, so is_running() may
 * still be true right after it.
 */
#include "kestrune/heroic/heroic.h"

#include "kestrune/base/files.h"
#include "kestrune/base/text.h"

#include <csignal>
#include <set>
#include <sys/types.h>

namespace kestrune::heroic {

namespace {

// Must be lower case: the names read from the process table are lowered before the comparison,
// this one is not.
constexpr std::string_view PROCESS_NAME = "heroic";

// Processes whose comm reads `comm`; unreadable entries are skipped.
std::set<long> processes_named(const fs::path& proc, std::string_view comm) {
    std::set<long> pids;
    std::error_code ec;
    fs::directory_iterator it(proc, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Process folders have purely numeric names. Nine digits at most keep the value within a
        // 32-bit long for stol.
        if (!base::text::all_digits(name) || name.size() > 9) continue;
        const auto name_file = base::files::read_file(it->path() / "comm");
        if (name_file && base::text::lower(base::text::trim(*name_file)) == comm) pids.insert(std::stol(name));
    }
    return pids;
}

// The fourth field of /proc/<pid>/stat. The name in parentheses may hold blanks and
// parentheses itself, so the fields are counted from the last ")". 0 on any failure.
long parent_of(const fs::path& proc, long pid) {
    const auto stat = base::files::read_file(proc / std::to_string(pid) / "stat");
    if (!stat) return 0;
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return 0;
    // From "42 (my (app)) S 7 42" this leaves "S", "7" and "42", so index 1 is the parent, 7.
    const auto fields = base::text::words(std::string_view(*stat).substr(close + 1));
    const std::string word = fields.size() < 2 ? std::string() : std::string(fields[1]);
    if (!base::text::all_digits(word) || word.size() > 9) return 0;
    return std::stol(word);
}

}  // namespace

bool is_running(const fs::path& proc, std::string_view comm) { return !processes_named(proc, comm).empty(); }

bool request_close(const fs::path& proc, std::string_view comm) {
    const std::set<long> pids = processes_named(proc, comm);
    bool delivered = false;
    for (const long pid : pids) {
        // With processes 100, 120 and 121 whose parents are 1, 100 and 120, just 100 is signalled.
        // Pid 0 would address the caller's whole process group and 1 is init, so both are skipped.
        if (pid <= 1 || pids.count(parent_of(proc, pid))) continue;
        if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0) delivered = true;
    }
    return delivered;
}

bool is_running() { return is_running("/proc", PROCESS_NAME); }

bool request_close() { return request_close("/proc", PROCESS_NAME); }

}  // namespace kestrune::heroic
