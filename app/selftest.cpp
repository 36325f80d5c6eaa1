// The window-less self-test, loaded by the launcher in main.cpp for `--selftest`. It holds the
// core only. The parts the program loads on demand (the window library, libcurl) are loaded by
// a child process the launcher forks before this library is loaded, and checked there while
// the service is built here: loading them in this process would hold up every thread here
// that starts, or first touches its thread-local data, until the loader is done.

#include "kestrune/base/error.h"
#include "app/selfcheck.h"
#include "kestrune/base/text.h"
#include "kestrune/service/ahead.h"
#include "kestrune/service/service.h"
#include "kestrune/system/monitor.h"
#include "app/launcher.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every component that fails its check, the main window last: what the launcher's child
// process finds, checked here when there is no child.
std::vector<std::string> missing_components() {
    auto missing = kestrune::app::selfcheck::missing_components();
    void* window = nullptr;
    if (const auto failure = kestrune::app::launcher::load_window(window)) missing.push_back(*failure);
    return missing;
}

// What the child process wrote: one missing component a line, then a line ".". A report
// without that end (the child crashed or could not write) counts as a failed check.
std::vector<std::string> wait_for_child(pid_t pid, int fd) {
    std::string out;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> missing;
    for (const auto line : kestrune::base::text::split_lines(out)) {
        if (!line.empty()) missing.emplace_back(line);
    }
    const bool complete = !missing.empty() && missing.back() == ".";
    if (complete) missing.pop_back();
    if (WIFSIGNALED(status)) {
        missing.push_back("on-demand components (their check ended with signal " + std::to_string(WTERMSIG(status)) + ")");
    } else if (!complete) {
        missing.push_back("on-demand components (their check could not report)");
    }
    return missing;
}

// Builds the service exactly as the desktop start does, takes one hardware reading and
// prints one line. Nothing is caught for good: a failure ends the process with its text,
// which is how a broken build gets noticed. `check_pid` and `check_fd` name the child that
// checks the on-demand components; without one (-1) they are checked here first.
int selftest(pid_t check_pid, int check_fd) {
    // A short process that reads the whole library once: memory freed on the way is kept for
    // the next allocation instead of being handed back and faulted in again, which on a big
    // library saved several hundred page faults.
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    const auto fail_missing = [](const std::vector<std::string>& missing) {
        throw kestrune::Error("Missing components: " + kestrune::base::text::join(missing, ", ") + ".");
    };
    if (check_pid < 0) {
        if (const auto missing = missing_components(); !missing.empty()) fail_missing(missing);
    }

    // The service's lines are held until the components have passed, so a build with one
    // missing prints only the failure, as if it had stopped first.
    std::optional<kestrune::service::Service> service;
    const kestrune::service::Ahead built = kestrune::service::run_held([&] { service.emplace(); });
    if (check_pid >= 0) {
        if (const auto missing = wait_for_child(check_pid, check_fd); !missing.empty()) fail_missing(missing);
    }
    built.finish();

    const auto& gpu = service->machine()->gpu;
    kestrune::system::monitor::Monitor monitor(gpu.vendor, gpu.name);
    const auto reading = monitor.sample();

    const auto found = service->system_view().launchers();
    const std::string launchers = found.empty() ? "no launcher" : kestrune::base::text::join(found, ", ");
    const std::string ram = reading.ram_total ? std::to_string(std::llround(*reading.ram_total)) : "?";
    std::ostringstream line;
    line << "selftest OK — data: " << service->data_dir().string() << "  gpu: " << gpu.name
         << "  games: " << service->library()->list.size() << " (" << launchers << ")"
         << "  profiles: " << service->system_view().profile_count() << "  ram: " << ram << " MiB";
    std::cout << line.str() << std::endl;
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kestrune_selftest_main(int, char**, int check_pid, int check_fd) {
    try {
        return selftest(check_pid, check_fd);
    } catch (const std::exception& error) {
        std::cerr << "selftest failed: " << error.what() << std::endl;
        return 1;
    }
}
