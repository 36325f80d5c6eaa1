/*
 * Implements the keyed operations on Block as linear scans over its entries. Keys are compared
 * byte for byte, so letter case matters, and set() relies on find() to choose between replacing
 * and appending.
 */
#include "kestrune/steam/keyvalues.h"

#include <algorithm>
#include <type_traits>

namespace kestrune::steam::keyvalues {

// Vectors of entries move, rather than copy, whole subtrees when they grow.
static_assert(std::is_nothrow_move_constructible_v<Entry>);

Value* Block::find(std::string_view key) {
    for (auto& entry : entries) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

const Value* Block::find(std::string_view key) const {
    for (const auto& entry : entries) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

Value& Block::set(std::string_view key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    return append(std::string(key), std::move(value));
}

Value& Block::append(std::string key, Value value) {
    // Growth can move the entries, so references and pointers to values obtained earlier from this
    // block must not be used afterwards.
    return entries.emplace_back(Entry{std::move(key), std::move(value)}).value;
}

std::size_t Block::erase(std::string_view key) {
    return std::erase_if(entries, [&](const Entry& entry) { return entry.key == key; });
}

std::size_t raw_size(std::uint8_t type) {
    switch (type) {
        case TYPE_FLOAT:
        case TYPE_POINTER:
        case TYPE_COLOR: return 4;
        case TYPE_UINT64:
        case TYPE_INT64: return 8;
        // Text, blocks and 32-bit integers land here because Value holds them in kinds of their
        // own.
        default: return 0;
    }
}

}  // namespace kestrune::steam::keyvalues
