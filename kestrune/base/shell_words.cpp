/*
 * Converts between one command-line text and a list of words. The splitter walks the text once,
 * collecting the current word piece by piece, and gives up on unbalanced quoting; the lenient form
 * then falls back to cutting at blanks. Quoting is the inverse: a joined list splits back into the
 * same words, empty ones included. The comparison works on split words, so two texts that differ
 * only in quoting style count as equal.
 */
#include "kestrune/base/shell_words.h"

#include <algorithm>

namespace kestrune::base::shell_words {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters a backslash escapes inside double quotes; before any other character it stays.
bool escapable_in_double_quotes(char c) { return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n'; }

}  // namespace

std::optional<std::vector<std::string>> split(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty word from no word: '' sets it without adding a character, so an empty
    // argument survives.
    bool started = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, close - i - 1));
            started = true;
            // Continues behind the closing quote without ending the word, so a'b c'd is the single
            // word "ab cd".
            i = close;
        } else if (c == '"') {
            started = true;
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\' && j + 1 < text.size() && escapable_in_double_quotes(text[j + 1])) {
                    ++j;
                    // Neither the backslash nor the newline is added; the loop's ++j steps over
                    // the newline.
                    if (text[j] == '\n') continue;  // backslash-newline joins lines
                }
                word.push_back(text[j]);
            }
            if (j >= text.size()) return std::nullopt;
            i = j;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            ++i;
            // Leaves `started` alone, so a joined line break between blanks does not create an
            // empty word.
            if (text[i] == '\n') continue;
            word.push_back(text[i]);
            started = true;
        } else if (is_blank(c)) {
            if (started) words.push_back(std::move(word));
            // A moved-from string has unspecified content, so it is cleared before the next word.
            word.clear();
            started = false;
        } else {
            word.push_back(c);
            started = true;
        }
    }
    if (started) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> split_lenient(std::string_view text) {
    if (auto words = split(text)) return std::move(*words);
    // Quote characters stay in the words here: a "b c gives a, "b and c.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        size_t end = i;
        while (end < text.size() && !is_blank(text[end])) ++end;
        if (end > i) words.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

bool is_plain(std::string_view word) {
    if (word.empty()) return false;
    for (const char c : word) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("@%+=:,./_-").find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string quote(std::string_view word) {
    if (is_plain(word)) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Closes the single quotes, adds the quote inside double quotes and opens them again:
            // it's becomes 'it'"'"'s'.
            out += "'\"'\"'";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        // An empty `out` means the first word, because even an empty word is quoted to two
        // characters.
        if (!out.empty()) out.push_back(' ');
        out += quote(word);
    }
    return out;
}

bool same_words(std::string_view text, const std::vector<std::string>& words, bool any_order) {
    auto old_words = split_lenient(text);
    if (old_words == words) return true;
    if (!any_order) return false;
    auto sorted = words;
    std::sort(old_words.begin(), old_words.end());
    std::sort(sorted.begin(), sorted.end());
    // Sorting keeps duplicates, so "a a b" does not match "a b b".
    return old_words == sorted;
}

}  // namespace kestrune::base::shell_words
