// Any bytes as a KeyValues text file: the reader must fail cleanly or give a tree that the
// writer writes and the reader reads back unchanged.

#include "kestrune/steam/keyvalues.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace kv = kestrune::steam::keyvalues;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kv::Block tree;
    try {
        tree = kv::read_text(input);
    } catch (const kv::ReadError&) {
        return 0;
    }
    const std::string written = kv::write_text(tree);
    kv::Block again;
    try {
        again = kv::read_text(written);
    } catch (const kv::ReadError&) {
        std::abort();  // our own output must always read
    }
    if (!(again == tree)) std::abort();
    if (kv::write_text(again) != written) std::abort();
    return 0;
}
