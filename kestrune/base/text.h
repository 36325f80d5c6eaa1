#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small ASCII text helpers shared by the readers of files, program output and settings.
namespace kestrune::text {

inline constexpr std::string_view BLANKS = " \t\n\r\f\v";

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Not empty and only the ASCII digits 0-9.
bool all_digits(std::string_view text);

// The value of a text of digits only (no sign, no blanks) that fits an int; absent otherwise.
std::optional<int> whole_number(std::string_view text);

// `text` without surrounding white space, as a view into it.
std::string_view trim(std::string_view text);
// The same as a string of its own.
std::string trimmed(std::string_view text);

// ASCII case folding; other bytes are left as they are.
std::string lower(std::string_view text);
std::string upper(std::string_view text);

// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Lines without their "\n"; a final line without one is kept, an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace kestrune::text
