// KeyValues files read from disk. Apart from the parsers, which need nothing but the standard
// library, so that kestrunectl's KeyValues commands can run without the rest of the core.

#include "kestrune/steam/keyvalues.h"

#include "kestrune/base/files.h"

namespace kestrune::steam::keyvalues {

namespace {

std::string read_or_throw(const std::filesystem::path& path) {
    std::string why;
    // Steam's files that we rewrite may have grown past the usual limit through our own writes.
    auto bytes = base::files::read_file(path, &why, base::files::MAX_REWRITE_SIZE);
    if (!bytes) throw ReadError(why);
    return std::move(*bytes);
}

}  // namespace

Block load_text(const std::filesystem::path& path) { return read_text(read_or_throw(path)); }

Block load_binary(const std::filesystem::path& path) { return read_binary(read_or_throw(path)); }

}  // namespace kestrune::steam::keyvalues
