#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// Naming the values of an enumeration in files and output. A module lists each value beside
// the one text that names it, and reads that table both ways; pairing them, instead of
// indexing a list of texts by the value, keeps the names right whatever order the values are
// declared in. Standard library only, so any part of the program can use it.
namespace kestrune::base::enum_text {

template <class Enum>
struct Named {
    Enum value;
    std::string_view text;
};

// The table of a module: `Table<Runtime, 3>`, written with std::to_array<Named<Runtime>>.
template <class Enum, std::size_t N>
using Table = std::array<Named<Enum>, N>;

// The text of `value`; empty when the table leaves the value out.
template <class Enum, std::size_t N>
constexpr std::string_view text_of(const Table<Enum, N>& table, Enum value) {
    for (const Named<Enum>& named : table) {
        if (named.value == value) return named.text;
    }
    return {};
}

// The value named `text`, exactly as written; absent for a text the table does not have.
template <class Enum, std::size_t N>
constexpr std::optional<Enum> value_of(const Table<Enum, N>& table, std::string_view text) {
    for (const Named<Enum>& named : table) {
        if (named.text == text) return named.value;
    }
    return std::nullopt;
}

}  // namespace kestrune::base::enum_text
