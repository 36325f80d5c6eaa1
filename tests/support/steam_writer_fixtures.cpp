/*
 * Composes binary KeyValues bytes from the inside out: each entry is a type byte, a NUL-terminated
 * key and a payload, and a block takes children that are already encoded.
 */
#include "support/steam_writer_fixtures.h"

namespace testing_support {

namespace {

std::string header(std::uint8_t type, std::string_view key) {
    std::string out(1, static_cast<char>(type));
    out += key;
    out += '\0';
    return out;
}

}  // namespace

std::string bin_text(std::string_view key, std::string_view value) {
    return header(0x01, key) + std::string(value) + '\0';
}

// Little-endian through an unsigned copy, so negatives shift predictably: 258 gives 02 01 00 00.
std::string bin_int(std::string_view key, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    std::string out = header(0x02, key);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
    return out;
}

std::string bin_block(std::string_view key, std::string_view children) {
    return header(0x00, key) + std::string(children) + '\x08';
}

std::string bin_raw(std::uint8_t type, std::string_view key, std::string_view payload) {
    return header(type, key) + std::string(payload);
}

// Two 08 bytes end it: the block's, then the root's.
std::string bin_shortcuts_file(std::string_view entries) { return bin_block("shortcuts", entries) + '\x08'; }

}  // namespace testing_support
