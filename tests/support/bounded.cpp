#include "support/bounded.h"

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

// This process's address space in bytes, from /proc/self/status ("VmSize: 123 kB").
std::uint64_t address_space_now() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmSize:") {
            std::uint64_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

}  // namespace

bool finishes_within(const Bounds& bounds, const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only the soft limits: past them the processor limit stops the child with SIGXCPU and
        // the memory limit makes allocations fail.
        rlimit cpu{};
        ::getrlimit(RLIMIT_CPU, &cpu);
        cpu.rlim_cur = static_cast<rlim_t>(bounds.cpu_seconds);
        ::setrlimit(RLIMIT_CPU, &cpu);
        if (const std::uint64_t now = address_space_now(); now > 0) {
            rlimit memory{};
            ::getrlimit(RLIMIT_AS, &memory);
            memory.rlim_cur = static_cast<rlim_t>(now + bounds.extra_bytes);
            ::setrlimit(RLIMIT_AS, &memory);
        }
        ::alarm(static_cast<unsigned>(bounds.wall_seconds));
        int status = 2;
        try {
            status = work() ? 0 : 1;
        } catch (...) {
            status = 3;
        }
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testing_support
