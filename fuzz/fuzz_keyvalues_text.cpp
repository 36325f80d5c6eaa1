// Any bytes as a KeyValues text file: the reader must fail cleanly or give a tree that the
// writer writes and the reader reads back unchanged, and the streamed JSON of the file must
// be the JSON of that tree (or be refused just the same).

#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/keyvalues_json.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kv = kestrune::steam::keyvalues;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kv::Block tree;
    std::string streamed;
    bool refused = false;
    try {
        kv::text_to_json(input, [&](std::string_view piece) { streamed += piece; });
    } catch (const kv::ReadError&) {
        refused = true;
    }
    try {
        tree = kv::read_text(input);
    } catch (const kv::ReadError&) {
        if (!refused) std::abort();
        return 0;
    }
    if (refused) std::abort();
    std::string json;
    kv::append_json(json, tree);
    if (json != streamed) std::abort();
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
