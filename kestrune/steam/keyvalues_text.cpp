// The KeyValues text form: reader and writer.

#include "kestrune/steam/keyvalues.h"

#include "kestrune/base/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace kestrune::steam::keyvalues {

namespace {

// ---- Reader ------------------------------------------------------------------------------

using base::text::is_space;

bool ends_unquoted(char c) { return is_space(c) || c == '"' || c == '{' || c == '}'; }

char unescape(char c) {
    switch (c) {
        case 'n': return '\n';
        case 't': return '\t';
        case 'r': return '\r';
        case 'v': return '\v';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'a': return '\a';
        case '\\':
        case '"':
        case '\'':
        case '?': return c;
        default: return 0;
    }
}

// "[$WIN32]", "[!$X360 && $LINUX]": a platform condition on an unquoted token. We keep every
// entry, whatever its condition, since Steam's runtime files carry none.
bool is_condition(std::string_view token) { return token.size() >= 2 && token.front() == '[' && token.back() == ']'; }

class TextReader {
public:
    explicit TextReader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {
        static constexpr std::string_view BOM = "\xEF\xBB\xBF";
        if (text.substr(0, BOM.size()) == BOM) p_ += BOM.size();
    }

    Block read() {
        // Sized from the input so the stack rarely grows: growing it while large costs more
        // than the whole parse. A real entry takes well over 16 bytes of text.
        stack_.reserve(std::min<std::size_t>(static_cast<std::size_t>(end_ - p_) / 16, 1 << 15) + 16);
        return read_block(0);
    }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    // Entries of the blocks being read, innermost last. A finished block takes its entries
    // off the top into one exactly sized allocation instead of growing its own vector.
    std::vector<Entry> stack_;

    [[noreturn]] void fail(const char* at, const std::string& what) const {
        const auto line = 1 + std::count(begin_, at, '\n');
        throw ReadError("line " + std::to_string(line) + ": " + what);
    }

    // Skips white space and "//" comments; true when something is left.
    bool skip_space() {
        while (p_ < end_) {
            const char c = *p_;
            if (is_space(c)) {
                ++p_;
            } else if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
                const void* newline = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
                p_ = newline ? static_cast<const char*>(newline) + 1 : end_;
            } else {
                return true;
            }
        }
        return false;
    }

    // Reads the quoted or unquoted token at p_ (neither a brace nor white space) into `out`;
    // true when it was quoted.
    bool read_token(std::string& out) {
        out.clear();
        if (*p_ == '"') {
            read_quoted(out);
            return true;
        }
        const char* start = p_;
        if (*p_ == '[') {
            // A condition may hold blanks: [$WIN32 || $OSX]
            const char* close = p_ + 1;
            while (close < end_ && *close != ']' && *close != '\n' && *close != '"' && *close != '{' && *close != '}') ++close;
            if (close < end_ && *close == ']') {
                p_ = close + 1;
                out.assign(start, p_);
                return false;
            }
        }
        while (p_ < end_ && !ends_unquoted(*p_)) ++p_;
        out.assign(start, p_);
        return false;
    }

    void read_quoted(std::string& out) {
        const char* open = p_++;
        const char* run = p_;
        while (p_ < end_) {
            const char c = *p_;
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return;
            }
            if (c == '\\' && p_ + 1 < end_) {
                if (const char plain = unescape(p_[1])) {
                    out.append(run, p_);
                    out.push_back(plain);
                    p_ += 2;
                    run = p_;
                    continue;
                }
                // An unknown escape stays as written, backslash included.
                p_ += 2;
                continue;
            }
            ++p_;
        }
        fail(open, "quoted text is not closed");
    }

    Block read_block(int depth) {
        const char* open = p_;
        const std::size_t base = stack_.size();
        while (true) {
            if (!skip_space()) {
                if (depth > 0) fail(end_, "the file ends before the block opened on line " + line_of(open) + " is closed");
                break;
            }
            const char c = *p_;
            if (c == '}') {
                if (depth == 0) fail(p_, "'}' without a block to close");
                ++p_;
                break;
            }
            if (c == '{') fail(p_, "'{' without a key");
            const char* key_at = p_;
            Entry& entry = stack_.emplace_back();
            const bool key_quoted = read_token(entry.key);
            if (!key_quoted && (base::text::equal_ignoring_case(entry.key, "#include") || base::text::equal_ignoring_case(entry.key, "#base"))) {
                // Another file merged in by Valve's loader; Steam's own files have none, and
                // we never follow a path taken from a file. Its file name is skipped.
                if (!skip_space() || *p_ == '{' || *p_ == '}') fail(key_at, entry.key + " without a file name");
                std::string file_name;
                read_token(file_name);
                stack_.pop_back();
                continue;
            }
            if (!skip_space()) fail(key_at, "the key \"" + entry.key + "\" has no value");
            bool has_text = false;
            if (*p_ != '{' && *p_ != '}') {
                std::string& text = *entry.value.as_text();
                const bool quoted = read_token(text);
                has_text = true;
                if (!quoted && is_condition(text)) {
                    if (!skip_space()) fail(key_at, "the key \"" + entry.key + "\" has no value");
                    has_text = *p_ != '{' && *p_ != '}';
                    if (has_text) read_token(text);
                }
            }
            if (has_text) {
                skip_condition();
                continue;
            }
            if (*p_ == '}') fail(key_at, "the key \"" + entry.key + "\" has no value");
            if (depth + 1 > MAX_DEPTH) fail(p_, "blocks nest deeper than " + std::to_string(MAX_DEPTH) + " levels");
            ++p_;
            const std::size_t index = stack_.size() - 1;
            Block child = read_block(depth + 1);  // may move the stack: no references across it
            stack_[index].value.data = std::move(child);
        }
        Block block;
        block.entries.reserve(stack_.size() - base);
        std::move(stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end(), std::back_inserter(block.entries));
        stack_.resize(base);
        return block;
    }

    // Reads past a condition that follows a value, such as `"key" "value" [$WIN32]`.
    void skip_condition() {
        const char* back = p_;
        if (!skip_space() || *p_ != '[') {
            p_ = back;
            return;
        }
        std::string condition;
        if (read_token(condition) || !is_condition(condition)) p_ = back;
    }

    std::string line_of(const char* at) const { return std::to_string(1 + std::count(begin_, at, '\n')); }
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

Block read_text(std::string_view contents) { return TextReader(contents).read(); }

std::string write_text(const Block& tree) {
    std::string out;
    out.reserve(estimated_size(tree, 0));
    write_entries(out, tree, 0);
    return out;
}

}  // namespace kestrune::steam::keyvalues
