#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Running outside programs: always an argument list, never a shell, always a time limit.
namespace kestrune::base::process {

struct Result {
    bool started = false;    // false when the program does not exist or cannot be executed
    bool timed_out = false;  // killed after the time limit
    int exit_code = -1;
    std::string out;
    std::string err;

    bool ok() const { return started && !timed_out && exit_code == 0; }
};

// Runs argv[0] (looked up on PATH when it has no '/') with the rest as arguments and
// waits at most `timeout`. A program still running then is killed.
Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// Starts a desktop program detached, in a new session, with its output discarded; with
// `environment`, in exactly that environment instead of ours. False when it could not be
// started.
bool start_detached(const std::vector<std::string>& argv,
                    const std::optional<std::map<std::string, std::string>>& environment = std::nullopt);

// The full path of `program` on PATH (or `program` itself when it holds a '/' and is
// executable), absent when not found.
std::optional<std::filesystem::path> which(std::string_view program);

// A program lookup as the detection code takes it, so tests can substitute their own.
using Lookup = std::function<std::optional<std::filesystem::path>(std::string_view)>;

// Whether `lookup` finds `program`; false without a lookup.
bool installed(const Lookup& lookup, std::string_view program);

}  // namespace kestrune::base::process
