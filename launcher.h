#pragma once

// What the two launchers, kestrune and kestrunectl, share. Both link nothing but the C and C++
// libraries and load the rest of the program from a library beside them, so that a missing
// shared library (a broken package, a half-installed system) is reported in one readable line
// instead of the loader's error.

#include <string>

namespace kestrune::launcher {

// The folder of the running program, links resolved: where its libraries and data are.
std::string program_folder();

// Prints one line on standard error for a library that could not be loaded, from the loader's
// error text: "{prefix}Missing dependency: {library}." and how to get it.
void report_missing(const char* loader_error, const char* prefix = "");

}  // namespace kestrune::launcher
