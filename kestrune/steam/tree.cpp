#include "kestrune/steam/tree.h"

#include "kestrune/steam/steam.h"

namespace kestrune::steam {

namespace kv = keyvalues;

kv::Block& child_block(kv::Block& parent, std::string_view key) {
    kv::Value* found = ci_get(parent, key);
    if (!found) found = &parent.append(std::string(key), kv::Block{});
    if (!found->is_block()) *found = kv::Block{};
    return *found->as_block();
}

kv::Block& child_block_path(kv::Block& node, std::initializer_list<std::string_view> keys) {
    kv::Block* current = &node;
    for (const auto key : keys) current = &child_block(*current, key);
    return *current;
}

}  // namespace kestrune::steam
