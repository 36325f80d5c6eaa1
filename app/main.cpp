// Kestrune's entry point. It links nothing but the C and C++ libraries: it loads the program
// from libkestrune_program.so beside it (the self-test from libkestrune_selftest.so), so that
// a missing shared library (a broken package, a half-installed system) is reported in one
// readable line instead of the loader's error.

#include "app/launcher.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using kestrune::app::launcher::program_folder;
using kestrune::app::launcher::report_missing;

// The self-test's check of the parts the program loads on demand runs in a child process forked
// here, while this process is still small and has one thread; the self-test library builds the
// service meanwhile in the parent. The child loads the program library, as a normal start
// would, which proves the window present, and runs the check of the other components (libcurl
// with TLS, the readers) from it; it reports the missing ones on a pipe, one a line, and ends
// the report with a line "." so that a report cut short (a crash, a child whose exit status
// cannot be collected) never reads as "nothing missing". The pid and the pipe, -1 when no child
// could be made (the self-test then checks in its own process).
struct ComponentCheck {
    pid_t pid = -1;
    int fd = -1;
};

bool write_line(int fd, const std::string& line) {
    const std::string text = line + "\n";
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

[[noreturn]] void check_components(int fd) {
    void* handle = nullptr;
    if (const auto missing = kestrune::app::launcher::load_window(handle)) {
        ::_exit(write_line(fd, *missing) && write_line(fd, ".") ? 0 : 1);
    }
    const auto check = reinterpret_cast<int (*)(int)>(::dlsym(handle, "kestrune_program_components"));
    ::_exit(check(fd) == 0 && write_line(fd, ".") ? 0 : 1);
}

ComponentCheck start_component_check() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return {};
    }
    if (pid == 0) {
        ::close(ends[0]);
        check_components(ends[1]);
    }
    ::close(ends[1]);
    return {pid, ends[0]};
}

}  // namespace

int main(int argc, char** argv) {
    // The self-test runs from a library of its own that leaves out the GUI toolkit.
    bool selftest = false;
    for (int i = 1; i < argc; ++i) selftest = selftest || std::strcmp(argv[i], "--selftest") == 0;
    const std::string library = program_folder() + (selftest ? "/libkestrune_selftest.so" : "/libkestrune_program.so");
    const ComponentCheck check = selftest ? start_component_check() : ComponentCheck{};
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        report_missing(::dlerror());
        return 127;
    }
    if (selftest) {
        using Entry = int (*)(int, char**, int, int);
        auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kestrune_selftest_main"));
        if (!entry) {
            report_missing(::dlerror());
            return 127;
        }
        return entry(argc, argv, check.pid, check.fd);
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "kestrune_program_main"));
    if (!entry) {
        report_missing(::dlerror());
        return 127;
    }
    return entry(argc, argv);
}
