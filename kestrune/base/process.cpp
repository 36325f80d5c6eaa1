/*
 * Looks a program up on PATH and starts it without a shell, either waiting for its output or
 * leaving it to run by itself. Both ways of starting resolve argv[0] through the same lookup and
 * hand the other words to Qt one by one, so blanks and quotes in an argument reach the program
 * unchanged. An empty argument list or a failed lookup ends the call before a process object
 * exists. Failure is reported in the returned value.
 */
#include "kestrune/base/process.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace kestrune::base::process {

namespace {

QStringList to_qt_args(const std::vector<std::string>& argv) {
    QStringList args;
    // Starts at 1 because argv[0] is passed separately, as the resolved program path.
    for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
    return args;
}

bool is_executable_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The file type is checked too, since access() with X_OK also succeeds on a directory that may
    // be searched.
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> which(std::string_view program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        std::filesystem::path path(program);
        if (is_executable_file(path)) return path;
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    std::string_view search = env ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = search.find(':');
        std::string_view dir = search.substr(0, colon);
        // An empty entry means the current directory: "/usr/bin:" tries /usr/bin and then ".". The
        // built-in list is used only when PATH is unset, not when it is empty.
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
        if (is_executable_file(candidate)) return candidate;
        // Tested after the candidate, so the last entry, which has no colon behind it, is still
        // tried.
        if (colon == std::string_view::npos) break;
        search.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    Result result;
    if (argv.empty()) return result;
    const auto program = which(argv[0]);
    if (!program) return result;

    QProcess proc;
    proc.setProgram(QString::fromStdString(program->string()));
    proc.setArguments(to_qt_args(argv));
    proc.setStandardInputFile(QProcess::nullDevice());
    // One deadline for starting and finishing together, so a hung program costs the
    // caller the time limit once, not twice.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto remaining_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Kept at 1 or more, because QProcess takes -1 as "wait without limit".
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
    };
    proc.start();
    if (!proc.waitForStarted(remaining_ms())) return result;
    result.started = true;
    if (!proc.waitForFinished(remaining_ms())) {
        result.timed_out = true;
        proc.kill();
        // Gives the killed program up to a second to end; what it wrote before is still collected
        // below.
        proc.waitForFinished(1000);
    } else if (proc.exitStatus() == QProcess::NormalExit) {
        // A program ended by a crash keeps the exit code -1, so ok() is false for it.
        result.exit_code = proc.exitCode();
    }
    result.out = proc.readAllStandardOutput().toStdString();
    result.err = proc.readAllStandardError().toStdString();
    return result;
}

bool start_detached(const std::vector<std::string>& argv, const std::optional<std::map<std::string, std::string>>& environment) {
    if (argv.empty()) return false;
    // Searched on our own PATH, even when `environment` brings another one.
    const auto program = which(argv[0]);
    if (!program) return false;
    // Qt's detached start forks twice and calls setsid(), so the program gets its own
    // session and outlives us.
    QProcess proc;
    proc.setProgram(QString::fromStdString(program->string()));
    proc.setArguments(to_qt_args(argv));
    if (environment) {
        QProcessEnvironment chosen;
        for (const auto& [name, value] : *environment) chosen.insert(QString::fromStdString(name), QString::fromStdString(value));
        proc.setProcessEnvironment(chosen);
    }
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    return proc.startDetached();
}

// Tests `lookup` first, since calling an empty std::function throws.
bool installed(const Lookup& lookup, std::string_view program) { return lookup && lookup(program).has_value(); }

}  // namespace kestrune::base::process
