#include "kestrune/base/diag.h"

#include <atomic>

namespace kestrune {
namespace {
std::atomic<std::FILE*> diag_stream{nullptr};
}

void diag(std::string_view line) {
    std::FILE* out = diag_stream.load();
    if (!out) out = stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

void set_diag_stream(std::FILE* stream) { diag_stream.store(stream); }

}  // namespace kestrune
