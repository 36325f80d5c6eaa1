#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// Collects the core's diagnostic lines while it lives.
class DiagCapture {
public:
    DiagCapture();
    ~DiagCapture();
    DiagCapture(const DiagCapture&) = delete;
    DiagCapture& operator=(const DiagCapture&) = delete;

    // Everything printed so far.
    std::string text() const;
    // The same, one entry per line.
    std::vector<std::string> lines() const;

private:
    std::FILE* file_;
};

}  // namespace testing_support
