// Diagnostic lines held by one thread and printed later, in the order a one-thread run prints.

#include "kestrune/base/diag.h"
#include "support/diag_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace test_diag {

using kestrune::diag;
using kestrune::HeldDiagnostics;
using kestrune::print_diagnostics;
using testing_support::DiagCapture;
using Lines = std::vector<std::string>;

TEST(HeldDiagnostics, LinesOfAnotherThreadWaitForTheirTurn) {
    DiagCapture capture;
    Lines ahead;
    std::thread worker([&] {
        HeldDiagnostics held;
        diag("scan 1");
        diag("scan 2");
        ahead = held.take();
    });
    worker.join();
    EXPECT_TRUE(capture.lines().empty());
    diag("gpu");
    print_diagnostics(ahead);
    diag("done");
    EXPECT_EQ(capture.lines(), (Lines{"gpu", "scan 1", "scan 2", "done"}));
}

TEST(HeldDiagnostics, NestedHoldersKeepEverythingForTheOuterOne) {
    DiagCapture capture;
    Lines outer_lines;
    {
        HeldDiagnostics outer;
        diag("a");
        Lines inner_lines;
        {
            HeldDiagnostics inner;
            diag("b");
            inner_lines = inner.take();
            diag("c");  // held by the inner holder after the take, and dropped with it
        }
        // Printing inside the outer holder holds the lines again, in order.
        print_diagnostics(inner_lines);
        diag("d");
        outer_lines = outer.take();
    }
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(outer_lines, (Lines{"a", "b", "d"}));
    print_diagnostics(outer_lines);
    EXPECT_EQ(capture.lines(), (Lines{"a", "b", "d"}));
}

}  // namespace test_diag
