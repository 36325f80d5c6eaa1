/*
 * Finds or creates the blocks and values that an edit to a KeyValues file needs, matching keys
 * without regard to case. The tree that load_for_rewrite returns can be descended with
 * child_block_path, which calls child_block once per key, and the block reached there can be
 * filled with set_every_spelling.
 */
#include "kestrune/steam/tree.h"

#include "kestrune/steam/steam.h"

#include "kestrune/base/text.h"

namespace kestrune::steam {

namespace kv = keyvalues;

kv::Block& child_block(kv::Block& parent, std::string_view key) {
    kv::Value* found = ci_get(parent, key);
    if (!found) found = &parent.append(std::string(key), kv::Block{});
    if (!found->is_block()) *found = kv::Block{};
    return *found->as_block();
}

void set_every_spelling(kv::Block& block, std::string_view key, const std::string& value) {
    bool found = false;
    for (auto& entry : block.entries) {
        if (!base::text::equal_ignoring_case(entry.key, key)) continue;
        entry.value = value;
        found = true;
    }
    if (!found) block.append(std::string(key), value);
}

kv::Block& child_block_path(kv::Block& node, std::initializer_list<std::string_view> keys) {
    kv::Block* current = &node;
    for (const auto key : keys) current = &child_block(*current, key);
    return *current;
}

kv::Block load_for_rewrite(const std::filesystem::path& path, Form form) {
    try {
        return form == Form::text ? kv::load_text(path) : kv::load_binary(path);
    } catch (const kv::ReadError& e) {
        // Only kv::ReadError is translated here; an exception of another type reaches the caller
        // unchanged.
        throw Error("Could not read " + path.string() + ": " + e.what() + ".");
    }
}

}  // namespace kestrune::steam
