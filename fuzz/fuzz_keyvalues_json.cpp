// Any bytes as the JSON form of a KeyValues tree (kestrunectl json-to-vdf): the reader either
// refuses with kestrune::Error or gives a tree, on any depth or length, and a tree it gives is
// written back as JSON that reads as the same tree.

#include "kestrune/base/error.h"
#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/keyvalues_json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace kv = kestrune::steam::keyvalues;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kv::Block tree;
    try {
        tree = kv::from_json(text);
    } catch (const kestrune::Error&) {
        return 0;
    }
    std::string json;
    kv::append_json(json, tree);
    if (kv::from_json(json) != tree) std::abort();
    return 0;
}
