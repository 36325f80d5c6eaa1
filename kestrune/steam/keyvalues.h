#pragma once

#include "kestrune/base/error.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Valve's KeyValues files, text and binary, read into one tree type and written back.
//
// The tree keeps what a rewrite must not lose: key case, file order, duplicate keys (every
// entry is kept where it stood; lookups answer with the first, as Steam does), and in binary
// files the type of every value, so text stays text, 32-bit integers stay 32-bit integers and
// value types we do not interpret (floats, 64-bit numbers, ...) come back as the same bytes.
// A binary file read and written unchanged is byte-identical.
//
// The text form is written the way Steam writes it: every key and text value in double
// quotes, key and value separated by two tabs, a block's braces on their own lines at the
// key's indentation, one tab per level. Comments, "#include"/"#base" lines and "[$CONDITION]"
// tags are read past and not kept; Steam's own files (libraryfolders, manifests,
// loginusers, localconfig, config) never hold them.
namespace kestrune::steam::keyvalues {

struct Entry;
struct Value;

// A binary value whose type we carry without interpreting it: its type byte and its
// little-endian payload (4 bytes for float, pointer and colour, 8 for the 64-bit numbers).
struct Raw {
    std::uint8_t type = 0;
    std::uint64_t bits = 0;

    bool operator==(const Raw&) const = default;
};

// An ordered map from key to value that keeps duplicate keys.
struct Block {
    std::vector<Entry> entries;

    bool empty() const;
    std::size_t size() const;
    std::vector<Entry>::iterator begin();
    std::vector<Entry>::iterator end();
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    // The value of the first entry whose key is exactly `key`; null when there is none.
    Value* find(std::string_view key);
    const Value* find(std::string_view key) const;

    // Replaces the value of the first entry keyed exactly `key`, keeping its place, or
    // appends a new entry at the end. Returns the stored value.
    Value& set(std::string_view key, Value value);

    // Appends an entry even when the key is already present.
    Value& append(std::string key, Value value);

    // Removes every entry keyed exactly `key`; returns how many there were.
    std::size_t erase(std::string_view key);

    bool operator==(const Block&) const;
};

struct Value {
    std::variant<std::string, std::int32_t, Block, Raw> data;

    Value();
    Value(std::string text);
    Value(std::string_view text);
    Value(const char* text);
    Value(std::int32_t number);
    Value(Block block);
    Value(Raw raw);

    bool is_text() const { return std::holds_alternative<std::string>(data); }
    bool is_int() const { return std::holds_alternative<std::int32_t>(data); }
    bool is_block() const { return std::holds_alternative<Block>(data); }
    bool is_raw() const { return std::holds_alternative<Raw>(data); }

    // Null when the value is of another kind.
    const std::string* as_text() const { return std::get_if<std::string>(&data); }
    std::string* as_text() { return std::get_if<std::string>(&data); }
    const std::int32_t* as_int() const { return std::get_if<std::int32_t>(&data); }
    const Block* as_block() const { return std::get_if<Block>(&data); }
    Block* as_block() { return std::get_if<Block>(&data); }
    const Raw* as_raw() const { return std::get_if<Raw>(&data); }

    bool operator==(const Value&) const = default;
};

struct Entry {
    std::string key;
    Value value;

    bool operator==(const Entry&) const = default;
};

// Defined here, where Entry is complete.
inline bool Block::empty() const { return entries.empty(); }
inline std::size_t Block::size() const { return entries.size(); }
inline std::vector<Entry>::iterator Block::begin() { return entries.begin(); }
inline std::vector<Entry>::iterator Block::end() { return entries.end(); }
inline std::vector<Entry>::const_iterator Block::begin() const { return entries.begin(); }
inline std::vector<Entry>::const_iterator Block::end() const { return entries.end(); }
inline bool Block::operator==(const Block& other) const { return entries == other.entries; }

inline Value::Value() = default;
inline Value::Value(std::string text) : data(std::move(text)) {}
inline Value::Value(std::string_view text) : data(std::string(text)) {}
inline Value::Value(const char* text) : data(std::string(text)) {}
inline Value::Value(std::int32_t number) : data(number) {}
inline Value::Value(Block block) : data(std::move(block)) {}
inline Value::Value(Raw raw) : data(raw) {}

// Binary type bytes.
inline constexpr std::uint8_t TYPE_BLOCK = 0x00;
inline constexpr std::uint8_t TYPE_TEXT = 0x01;
inline constexpr std::uint8_t TYPE_INT32 = 0x02;
inline constexpr std::uint8_t TYPE_FLOAT = 0x03;
inline constexpr std::uint8_t TYPE_POINTER = 0x04;
inline constexpr std::uint8_t TYPE_COLOR = 0x06;
inline constexpr std::uint8_t TYPE_UINT64 = 0x07;
inline constexpr std::uint8_t TYPE_END = 0x08;
inline constexpr std::uint8_t TYPE_INT64 = 0x0A;

// Payload size of a Raw type; 0 for a type that is not carried as Raw.
std::size_t raw_size(std::uint8_t type);

// Nesting deeper than this is refused by the readers (Steam's files nest about eight deep).
inline constexpr int MAX_DEPTH = 128;

// A file that is not valid KeyValues. The text is one line that says where and what.
class ReadError : public Error {
public:
    using Error::Error;
};

// Text form. Keys and values keep their bytes as stored, whether they are valid UTF-8 or
// not (another tool may have written a launch option in Latin-1): a rewrite changes only the
// values we set. Whoever shows a text replaces what does not decode. Every value read is
// text. Throws ReadError.
Block read_text(std::string_view contents);
std::string write_text(const Block& tree);

// Binary form. Text is kept as the bytes stored. Throws ReadError.
Block read_binary(std::string_view bytes);
// The same, with whatever follows the tree's closing marker in `trailing`: another tool's
// bytes there are not ours to drop, so a rewrite puts them back after the new tree.
Block read_binary(std::string_view bytes, std::string& trailing);
// Throws Error when a key or text holds a NUL byte, which the binary form cannot store.
std::string write_binary(const Block& tree);

// Read a file and parse it; an unreadable file (missing, not a regular file, larger than
// files::MAX_READ_SIZE) is a ReadError as well. The error's text says what is wrong ("line 5:
// quoted text is not closed", "it is not a regular file") but not which file: the callers
// name it in their own words.
Block load_text(const std::filesystem::path& path);
Block load_binary(const std::filesystem::path& path);

}  // namespace kestrune::steam::keyvalues
