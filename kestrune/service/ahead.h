#pragma once

#include "kestrune/base/diag.h"

#include <exception>
#include <future>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// Work the service runs on a second thread ahead of its turn, such as the library scan during
// the machine detection. Its diagnostics are held and its error kept, so that `finish`, called
// where the work would have run, prints and throws exactly what a one-thread run would have.
namespace kestrune::service {

struct Ahead {
    std::vector<std::string> lines;
    std::exception_ptr error;

    // Prints the lines and passes the error on.
    void finish() const {
        print_diagnostics(lines);
        if (error) std::rethrow_exception(error);
    }
};

// Runs `work` here, now, with its diagnostics held and its error kept for `finish`.
template <typename Work>
Ahead run_held(Work&& work) {
    Ahead ahead;
    HeldDiagnostics held;
    try {
        work();
    } catch (...) {
        ahead.error = std::current_exception();
    }
    ahead.lines = held.take();
    return ahead;
}

// Runs `work` on a thread of its own with its diagnostics held. When no thread can be started
// it runs here, still held, so the caller sees no difference. The future waits for the work
// when destroyed, so what the work refers to must outlive it.
template <typename Work>
std::future<Ahead> start_ahead(Work work) {
    auto run = [work = std::move(work)]() mutable { return run_held(work); };
    try {
        return std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        std::promise<Ahead> done;
        done.set_value(run());
        return done.get_future();
    }
}

}  // namespace kestrune::service
