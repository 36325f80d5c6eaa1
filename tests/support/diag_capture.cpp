/*
 * Points the core's diagnostic stream at an anonymous temporary file and reads that file back on
 * demand.
 */
#include "support/diag_capture.h"

#include "kestrune/base/diag.h"

#include <sstream>

namespace testing_support {

DiagCapture::DiagCapture() : file_(std::tmpfile()) { kestrune::set_diag_stream(file_); }

DiagCapture::~DiagCapture() {
    kestrune::set_diag_stream(nullptr);
    std::fclose(file_);
}

std::string DiagCapture::text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    // Leaves the position at the end, where the next diagnostic must land to keep the earlier text
    // intact.
    std::fseek(file_, 0, SEEK_END);
    return out;
}

std::vector<std::string> DiagCapture::lines() const {
    std::vector<std::string> lines;
    std::istringstream in(text());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace testing_support
