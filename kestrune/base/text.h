#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small ASCII text helpers shared by the readers of files, program output and settings.
namespace kestrune::base::text {

inline constexpr std::string_view BLANKS = " \t\n\r\f\v";

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Not empty and only the ASCII digits 0-9.
bool all_digits(std::string_view text);

// The value of a text of digits only (no sign, no blanks) that fits an int; absent otherwise.
std::optional<int> whole_number(std::string_view text);

// A decimal whole number with at most one leading sign ("+" or "-") and no blanks, as text
// values in launcher files hold them; absent when it is anything else or does not fit.
std::optional<std::int64_t> integer(std::string_view text);

// `text` without surrounding white space, as a view into it.
std::string_view trim(std::string_view text);
// The same as a string of its own.
std::string trimmed(std::string_view text);

// ASCII case folding; other bytes are left as they are.
std::string lower(std::string_view text);
std::string upper(std::string_view text);
// Equal but for the case of ASCII letters, without allocating (some callers compare every
// line of a large file).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Lines without their "\n"; a final line without one is kept, an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

// The words of `text` between runs of white space, as views into it.
std::vector<std::string_view> words(std::string_view text);

// Control characters (line breaks, tabs, escapes) as spaces, so a name taken from a file
// cannot break or forge a line of the diagnostics.
std::string one_line(std::string text);

// UTF-8 text from outside (a server's release notes, a listed file name) as it may be shown:
// without control characters (C0, DEL and C1, line breaks and tabs included) and without the
// bidirectional marks, embeddings, overrides and isolates that make text read other than it
// is. Bytes that are not UTF-8 are dropped too.
std::string shown_text(std::string_view text);

}  // namespace kestrune::base::text
