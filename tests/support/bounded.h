#pragma once

#include <cstdint>
#include <functional>

// "Does not hang, does not eat the machine", checked without timing anything: the work runs
// in a child process under limits of processor time, memory and wall time, and the test looks
// only at whether it finished.
namespace testing_support {

struct Bounds {
    int cpu_seconds = 5;                         // processor time, however busy the machine is
    std::uint64_t extra_bytes = 100ull << 20;    // address space beyond what the test already has
    int wall_seconds = 60;                       // for work that waits without using the processor
};

// Runs `work` in a forked child within `bounds`. True when it returned true there; false when
// it returned false, threw, or was stopped by a limit (processor time, wall time, or an
// allocation the memory limit refused).
bool finishes_within(const Bounds& bounds, const std::function<bool()>& work);

}  // namespace testing_support
