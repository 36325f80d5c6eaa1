// The KeyValues binary form (shortcuts.vdf): reader and writer.

#include "kestrune/steam/keyvalues.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace kestrune::steam::keyvalues {

namespace {

// Turns the binary KeyValues bytes into a Block tree and back. BinaryReader moves one cursor,
// pos_, forward through the bytes and gathers the entries of all open blocks on one shared stack_,
// from which a finished block takes its own tail. write_entries recurses over a tree and appends
// to one string. Both directions use the same layout: type byte, NUL-terminated key, value, and
// TYPE_END to close a block, the root included. Malformed input raises ReadError with a byte
// offset; a tree that cannot be stored raises Error.
std::string hex_byte(std::uint8_t byte) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    return std::string("0x") + DIGITS[byte >> 4] + DIGITS[byte & 0x0F];
}

class BinaryReader {
public:
    explicit BinaryReader(std::string_view bytes) : bytes_(bytes) {}

    Block read() {
        Block root;
        // Steam reads an empty shortcuts.vdf as no shortcuts at all.
        if (bytes_.empty()) return root;
        // A starting capacity of one entry per 16 bytes, capped at 32768, plus 16: a 1600-byte
        // file reserves 116. The stack still grows past it when entries are smaller.
        stack_.reserve(std::min<std::size_t>(bytes_.size() / 16, 1 << 15) + 16);
        root = read_block(0);
        // Bytes after the closing marker are ignored, as Steam ignores them.
        return root;
    }

    // Where the tree ended: the bytes from here on follow its closing marker.
    std::size_t used() const { return pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;

    [[noreturn]] void fail(std::size_t at, const std::string& what) const {
        throw ReadError("offset " + std::to_string(at) + ": " + what);
    }

    std::string read_cstring(const char* what) {
        const std::size_t start = pos_;
        const std::size_t nul = bytes_.find('\0', start);
        if (nul == std::string_view::npos) fail(start, std::string("the data ends inside ") + what);
        pos_ = nul + 1;
        return std::string(bytes_.substr(start, nul - start));
    }

    std::uint64_t read_little_endian(std::size_t size, const std::string& key) {
        // The subtraction cannot wrap: pos_ never passes the end, since read_cstring leaves it at
        // most one past the last byte.
        if (bytes_.size() - pos_ < size) fail(pos_, "the data ends inside the value of \"" + key + "\"");
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Without the cast to unsigned char, a byte from 0x80 up could sign-extend over the
            // higher bits. The bytes 01 02 00 00 give 0x0201, which is 513.
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
        }
        pos_ += size;
        return value;
    }

    // Entries of the blocks being read, innermost last; see the text reader.
    std::vector<Entry> stack_;

    Block read_block(int depth) {
        // Entries below base belong to the enclosing blocks and must stay untouched here.
        const std::size_t base = stack_.size();
        while (true) {
            if (pos_ >= bytes_.size()) fail(pos_, "the data ends before the end marker of a block");
            const std::size_t type_at = pos_;
            const auto type = static_cast<std::uint8_t>(bytes_[pos_++]);
            if (type == TYPE_END) break;
            Entry& entry = stack_.emplace_back();
            entry.key = read_cstring("a key");
            switch (type) {
                case TYPE_BLOCK: {
                    // The root is depth 0, so MAX_DEPTH levels may nest below it. Checking before
                    // the call also bounds the recursion.
                    if (depth + 1 > MAX_DEPTH) {
                        fail(type_at, "blocks nest deeper than " + std::to_string(MAX_DEPTH) + " levels");
                    }
                    // Recursion can reallocate stack_ and leave `entry` dangling, so the entry is
                    // found again by index. The index still holds because the child shrinks the
                    // stack back to its own base.
                    const std::size_t index = stack_.size() - 1;
                    Block child = read_block(depth + 1);  // may move the stack
                    stack_[index].value.data = std::move(child);
                    break;
                }
                case TYPE_TEXT: *entry.value.as_text() = read_cstring("a text value"); break;
                case TYPE_INT32: {
                    const auto bits = static_cast<std::uint32_t>(read_little_endian(4, entry.key));
                    entry.value.data = static_cast<std::int32_t>(bits);
                    break;
                }
                default: {
                    const std::size_t size = raw_size(type);
                    // A size of 0 marks a type that raw_size does not know. Its value has no known
                    // length, so reading cannot go on.
                    if (size == 0) fail(type_at, "unknown value type " + hex_byte(type));
                    entry.value.data = Raw{type, read_little_endian(size, entry.key)};
                    break;
                }
            }
        }
        Block block;
        block.entries.reserve(stack_.size() - base);
        std::move(stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end(), std::back_inserter(block.entries));
        // Drops the moved-from entries so that the parent's entry is last again. With base 3 and 5
        // entries, two move into the block and three stay.
        stack_.resize(base);
        return block;
    }
};

void append_cstring(std::string& out, std::string_view text) {
    // A NUL inside the text would end it early for the reader, which would then take the rest for
    // the next field.
    if (text.find('\0') != std::string_view::npos) {
        throw Error("The text \"" + std::string(text.substr(0, text.find('\0'))) +
                    "…\" holds a NUL byte, which a binary KeyValues file cannot store.");
    }
    out.append(text);
    out.push_back('\0');
}

void append_little_endian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void write_entries(std::string& out, const Block& block) {
    for (const auto& entry : block) {
        if (const Block* child = entry.value.as_block()) {
            out.push_back(static_cast<char>(TYPE_BLOCK));
            append_cstring(out, entry.key);
            write_entries(out, *child);
        } else if (const std::string* text = entry.value.as_text()) {
            out.push_back(static_cast<char>(TYPE_TEXT));
            append_cstring(out, entry.key);
            append_cstring(out, *text);
        } else if (const std::int32_t* number = entry.value.as_int()) {
            out.push_back(static_cast<char>(TYPE_INT32));
            append_cstring(out, entry.key);
            append_little_endian(out, static_cast<std::uint32_t>(*number), 4);
        } else {
            const Raw& raw = *entry.value.as_raw();
            const std::size_t size = raw_size(raw.type);
            if (size == 0) throw Error("The value type " + hex_byte(raw.type) + " cannot be written.");
            out.push_back(static_cast<char>(raw.type));
            append_cstring(out, entry.key);
            append_little_endian(out, raw.bits, size);
        }
    }
    // Closes the root too, so an empty tree is written as this single byte.
    out.push_back(static_cast<char>(TYPE_END));
}

}  // namespace

Block read_binary(std::string_view bytes) { return BinaryReader(bytes).read(); }

Block read_binary(std::string_view bytes, std::string& trailing) {
    BinaryReader reader(bytes);
    Block tree = reader.read();
    // used() has a meaning only after read(), which moves the cursor. For empty input it is 0 and
    // trailing becomes empty.
    trailing = std::string(bytes.substr(reader.used()));
    return tree;
}

std::string write_binary(const Block& tree) {
    std::string out;
    write_entries(out, tree);
    return out;
}

}  // namespace kestrune::steam::keyvalues
