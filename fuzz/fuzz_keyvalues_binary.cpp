// Any bytes as a binary KeyValues file (shortcuts.vdf): the reader must fail cleanly or give
// a tree that writes back to the same tree, and to the very same bytes when the input was
// exactly one file with nothing after it.

#include "kestrune/steam/keyvalues.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace kv = kestrune::steam::keyvalues;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kv::Block tree;
    try {
        tree = kv::read_binary(input);
    } catch (const kv::ReadError&) {
        return 0;
    }
    const std::string written = kv::write_binary(tree);
    kv::Block again;
    try {
        again = kv::read_binary(written);
    } catch (const kv::ReadError&) {
        std::abort();
    }
    if (!(again == tree)) std::abort();
    // The reader ignores bytes after the closing marker; everything before it must come back
    // byte for byte.
    if (!input.empty() && input.substr(0, written.size()) != written) std::abort();
    // The text writer must cope with every binary tree too.
    const kv::Block as_text = kv::read_text(kv::write_text(tree));
    if (as_text.size() != tree.size()) std::abort();
    return 0;
}
