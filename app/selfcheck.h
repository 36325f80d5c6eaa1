#pragma once

#include <string>
#include <vector>

// Proves that the libraries the program loads on demand are present and working, so a
// packaged build with a piece missing is caught by the self-test rather than by a user.
namespace kestrune::app::selfcheck {

// Names of the components that failed their check; empty when all are fine.
std::vector<std::string> missing_components();

// Writes those names to the file descriptor `fd`, one a line, as the self-test's child process
// reports them. False when the writing failed.
bool report_missing_components(int fd);

}  // namespace kestrune::app::selfcheck
