/*
 * Sends each line either to the calling thread's innermost holder or to one stream shared by the
 * process. A thread-local pointer names the holder's list; a HeldDiagnostics saves the previous
 * pointer and puts it back, so holders must end in reverse order, on the thread that made them.
 */
#include "kestrune/base/diag.h"

#include <atomic>

namespace kestrune {
namespace {
std::atomic<std::FILE*> diag_stream{nullptr};
thread_local std::vector<std::string>* held_lines = nullptr;
}  // namespace

void diag(std::string_view line) {
    if (held_lines) {
        held_lines->emplace_back(line);
        return;
    }
    std::FILE* out = diag_stream.load();
    if (!out) out = stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

void set_diag_stream(std::FILE* stream) { diag_stream.store(stream); }

HeldDiagnostics::HeldDiagnostics() : outer_(held_lines) { held_lines = &lines_; }

HeldDiagnostics::~HeldDiagnostics() { held_lines = outer_; }

std::vector<std::string> HeldDiagnostics::take() {
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
}

void print_diagnostics(const std::vector<std::string>& lines) {
    for (const auto& line : lines) diag(line);
}

}  // namespace kestrune
