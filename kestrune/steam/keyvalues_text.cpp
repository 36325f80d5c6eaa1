// The KeyValues text form: reader and writer.

#include "kestrune/steam/keyvalues.h"
#include "kestrune/steam/keyvalues_text_walk.h"

#include "kestrune/base/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace kestrune::steam::keyvalues {

namespace {

// ---- Reader ------------------------------------------------------------------------------

// Builds the tree. Entries of the blocks being read wait on one stack, innermost last; a
// finished block takes its entries off the top into one exactly sized allocation instead of
// growing its own vector.
class TreeSink {
public:
    explicit TreeSink(std::size_t input_size) {
        // Sized from the input so the stack rarely grows: growing it while large costs more
        // than the whole parse. A real entry takes well over 16 bytes of text.
        stack_.reserve(std::min<std::size_t>(input_size / 16, 1 << 15) + 16);
    }

    std::string& key() { return stack_.emplace_back().key; }
    void drop_key() { stack_.pop_back(); }
    std::string& text() { return *stack_.back().value.as_text(); }
    void text_read() {}
    // The block's entry and where its own entries start.
    std::pair<std::size_t, std::size_t> open() { return {stack_.size() - 1, stack_.size()}; }
    void close(std::pair<std::size_t, std::size_t> block) { stack_[block.first].value.data = take(block.second); }

    Block finish() { return take(0); }

private:
    std::vector<Entry> stack_;

    Block take(std::size_t base) {
        Block block;
        block.entries.reserve(stack_.size() - base);
        std::move(stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end(), std::back_inserter(block.entries));
        stack_.resize(base);
        return block;
    }
};

// ---- Writer ------------------------------------------------------------------------------

bool needs_escape(char c) { return c == '"' || c == '\\' || c == '\n' || c == '\t'; }

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!needs_escape(c)) continue;
        out.append(text.substr(run, i - run));
        out.push_back('\\');
        out.push_back(c == '\n' ? 'n' : c == '\t' ? 't' : c);
        run = i + 1;
    }
    out.append(text.substr(run));
    out.push_back('"');
}

template <typename Number>
std::string decimal(Number number) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

// Binary values that have no text form of their own are written as their numbers.
std::string raw_as_text(const Raw& raw) {
    switch (raw.type) {
        case TYPE_FLOAT: {
            const auto bits = static_cast<std::uint32_t>(raw.bits);
            float number;
            std::memcpy(&number, &bits, sizeof number);
            return decimal(number);
        }
        case TYPE_INT64: return decimal(static_cast<std::int64_t>(raw.bits));
        default: return decimal(raw.bits);
    }
}

void write_entries(std::string& out, const Block& block, int depth) {
    for (const auto& entry : block) {
        out.append(static_cast<std::size_t>(depth), '\t');
        append_quoted(out, entry.key);
        if (const Block* child = entry.value.as_block()) {
            out.push_back('\n');
            out.append(static_cast<std::size_t>(depth), '\t');
            out.append("{\n");
            write_entries(out, *child, depth + 1);
            out.append(static_cast<std::size_t>(depth), '\t');
            out.append("}\n");
            continue;
        }
        out.append("\t\t");
        if (const std::string* text = entry.value.as_text()) {
            append_quoted(out, *text);
        } else if (const std::int32_t* number = entry.value.as_int()) {
            append_quoted(out, decimal(*number));
        } else {
            append_quoted(out, raw_as_text(*entry.value.as_raw()));
        }
        out.push_back('\n');
    }
}

std::size_t estimated_size(const Block& block, std::size_t depth) {
    std::size_t size = 0;
    for (const auto& entry : block) {
        size += depth + entry.key.size() + 8;
        if (const Block* child = entry.value.as_block()) {
            size += 2 * depth + 6 + estimated_size(*child, depth + 1);
        } else if (const std::string* text = entry.value.as_text()) {
            size += text->size();
        } else {
            size += 20;
        }
    }
    return size;
}

}  // namespace

Block read_text(std::string_view contents) {
    TreeSink sink(contents.size());
    text_walk::Walker<TreeSink>(contents, sink).walk();
    return sink.finish();
}

std::string write_text(const Block& tree) {
    std::string out;
    out.reserve(estimated_size(tree, 0));
    write_entries(out, tree, 0);
    return out;
}

}  // namespace kestrune::steam::keyvalues
