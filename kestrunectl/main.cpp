// kestrunectl: the core library behind a scriptable command line.
//
// The KeyValues commands and --version run here, from the parsers alone. Every other command,
// and the help, are in libkestrunectl_commands.so beside this program, loaded only when asked
// for: it brings Qt and the rest of the core, whose loading took about a fifth of a vdf-to-json,
// and scripts call that in loops.

#include "kestrunectl/command_line.h"
#include "kestrune/base/version.h"
#include "app/launcher.h"

#include <dlfcn.h>

#include <cstring>
#include <iostream>

namespace {

int run_in_library(int argc, char** argv) {
    const std::string library = kestrune::app::launcher::program_folder() + "/libkestrunectl_commands.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = int (*)(int, char**);
    Entry entry = handle ? reinterpret_cast<Entry>(::dlsym(handle, "kestrunectl_main")) : nullptr;
    if (!entry) {
        kestrune::app::launcher::report_missing(::dlerror(), "kestrunectl: ");
        return 1;
    }
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        if (std::strcmp(argv[1], "--version") == 0) {
            std::cout << "kestrunectl " << kestrune::VERSION << '\n';
            return 0;
        }
        for (const auto& command : kestrunectl::keyvalues_commands()) {
            if (std::strcmp(argv[1], command.name) == 0) return kestrunectl::run_command(command, kestrunectl::Args(argv + 2, argv + argc));
        }
    }
    return run_in_library(argc, argv);
}
