#pragma once

// The KeyValues text reader as a walk over the file that tells a sink what it finds. The
// tree reader and the streaming JSON writer share it, so both accept and refuse exactly the
// same files with the same messages. Private to the keyvalues module.

#include "kestrune/steam/keyvalues.h"

#include "kestrune/base/text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace kestrune::steam::keyvalues::text_walk {

inline bool ends_unquoted(char c) { return base::text::is_space(c) || c == '"' || c == '{' || c == '}'; }

inline char unescape(char c) {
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
inline bool is_condition(std::string_view token) { return token.size() >= 2 && token.front() == '[' && token.back() == ']'; }

// A sink is told, in file order (the key it hands out stays in place until the entry's value
// is read or its block opened):
//   std::string& key()          where the next entry's key is to be read;
//   void drop_key()             that key was an "#include"/"#base" line and is no entry;
//   std::string& text()         where that entry's text value is to be read;
//   void text_read()            the text value is complete;
//   auto open()                 the entry's value is a block, whose entries follow;
//   void close(token)           that block (the token `open` gave) is complete;
// and the walk ends after the last entry of the file's top level.
template <class Sink>
class Walker {
public:
    Walker(std::string_view contents, Sink& sink)
        : begin_(contents.data()), p_(contents.data()), end_(contents.data() + contents.size()), sink_(sink) {
        static constexpr std::string_view BOM = "\xEF\xBB\xBF";
        if (contents.substr(0, BOM.size()) == BOM) p_ += BOM.size();
    }

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

    void walk() { walk_block(0); }

private:
    const char* begin_;
    const char* p_;
    const char* end_;
    Sink& sink_;

    [[noreturn]] void fail(const char* at, const std::string& what) const {
        const auto line = 1 + std::count(begin_, at, '\n');
        throw ReadError("line " + std::to_string(line) + ": " + what);
    }

    std::string line_of(const char* at) const { return std::to_string(1 + std::count(begin_, at, '\n')); }

    // Skips white space and "//" comments; true when something is left.
    bool skip_space() {
        while (p_ < end_) {
            const char c = *p_;
            if (base::text::is_space(c)) {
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

    void walk_block(int depth) {
        const char* open = p_;
        while (true) {
            if (!skip_space()) {
                if (depth > 0) fail(end_, "the file ends before the block opened on line " + line_of(open) + " is closed");
                return;
            }
            const char c = *p_;
            if (c == '}') {
                if (depth == 0) fail(p_, "'}' without a block to close");
                ++p_;
                return;
            }
            if (c == '{') fail(p_, "'{' without a key");
            const char* key_at = p_;
            std::string& key = sink_.key();
            const bool key_quoted = read_token(key);
            if (!key_quoted && (base::text::equal_ignoring_case(key, "#include") || base::text::equal_ignoring_case(key, "#base"))) {
                // Another file merged in by Valve's loader; Steam's own files have none, and
                // we never follow a path taken from a file. Its file name is skipped.
                if (!skip_space() || *p_ == '{' || *p_ == '}') fail(key_at, key + " without a file name");
                std::string file_name;
                read_token(file_name);
                sink_.drop_key();
                continue;
            }
            if (!skip_space()) fail(key_at, "the key \"" + key + "\" has no value");
            if (*p_ != '{' && *p_ != '}' && read_text_value(key_at, key)) continue;
            if (*p_ == '}') fail(key_at, "the key \"" + key + "\" has no value");
            if (depth + 1 > MAX_DEPTH) fail(p_, "blocks nest deeper than " + std::to_string(MAX_DEPTH) + " levels");
            ++p_;
            auto token = sink_.open();
            walk_block(depth + 1);
            sink_.close(token);
        }
    }

    // Reads the text value at p_, and the condition that may stand before or after it; false
    // when what stood there was only a condition before a block.
    bool read_text_value(const char* key_at, const std::string& key) {
        std::string& text = sink_.text();
        const bool quoted = read_token(text);
        if (!quoted && is_condition(text)) {
            if (!skip_space()) fail(key_at, "the key \"" + key + "\" has no value");
            if (*p_ == '{' || *p_ == '}') return false;
            read_token(text);
        }
        skip_condition();
        sink_.text_read();
        return true;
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
};

}  // namespace kestrune::steam::keyvalues::text_walk
