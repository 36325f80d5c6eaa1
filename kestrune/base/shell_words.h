#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// POSIX shell word splitting and quoting, for settings that launchers keep as one command-line
// text (Heroic's and Lutris's argument fields). Nothing here runs a shell.
namespace kestrune::base::shell_words {

// Splits `text` into words the way a POSIX shell does, without any expansion: blanks separate
// words, '…' is literal, "…" keeps its text with \ escaping $ ` " \ and newline, and a backslash
// outside quotes escapes the next character. Absent when a quote is left open or the text ends
// in a lone backslash.
std::optional<std::vector<std::string>> split(std::string_view text);

// `split`, or the text cut at white space when its quoting is unbalanced.
std::vector<std::string> split_lenient(std::string_view text);

// True when `word` needs no quoting: not empty, and only ASCII letters, digits and @ % + = : , . / _ -
bool is_plain(std::string_view word);

// The word as the shell must see it: bare when plain, otherwise in single quotes (a single quote
// inside becomes '"'"').
std::string quote(std::string_view word);

// The words quoted and joined by single spaces.
std::string join(const std::vector<std::string>& words);

// True when `text` already splits (leniently) into `words`, so a save can keep the text the
// user wrote by hand instead of quoting it again; with `any_order`, also when they are the
// same words in another order (the program puts its own first, which says nothing about the
// order the user chose).
bool same_words(std::string_view text, const std::vector<std::string>& words, bool any_order);

}  // namespace kestrune::base::shell_words
