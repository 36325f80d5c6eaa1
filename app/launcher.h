#pragma once

// What the two launchers, kestrune and kestrunectl, share. Both link nothing but the C and C++
// libraries and load the rest of the program from a library beside them, so that a missing
// shared library (a broken package, a half-installed system) is reported in one readable line
// instead of the loader's error.

#include <optional>
#include <string>

namespace kestrune::app::launcher {

// The folder of the running program, links resolved: where its libraries and data are.
std::string program_folder();

// Prints one line on standard error for a library that could not be loaded, from the loader's
// error text: "{prefix}Missing dependency: {library}." and how to get it.
void report_missing(const char* loader_error, const char* prefix = "");

// Loads the program library beside the launcher (libkestrune_program.so) as the desktop start
// does, and finds its entry and its check of the on-demand components: how the self-test
// proves the window present. Absent when that works, with the library in `handle`; otherwise
// the self-test's name for what is missing, "main window ({the loader's reason})".
std::optional<std::string> load_window(void*& handle);

}  // namespace kestrune::app::launcher
