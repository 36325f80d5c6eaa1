/*
 * Measures bracket nesting in one flat pass with no stack of its own, so over-deep text can be
 * refused before a tree is built.
 */
#include "kestrune/base/json_parse.h"

namespace kestrune::base::json {

std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // A backslash as the last byte just moves the index past the end, which stops the
                // loop.
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                // With limit 2, "[[[" returns 3 at the third bracket, leaving the rest unscanned.
                if (deepest > limit) return deepest;
                break;
            case ']':
            case '}':
                // A stray closer must not wrap the unsigned depth, or the next opener would bring
                // it back to 0 and go uncounted.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

std::optional<std::string> too_deep(std::string_view text, std::size_t limit) {
    if (nesting_depth(text, limit) <= limit) return std::nullopt;
    return "nests deeper than " + std::to_string(limit) + " levels";
}

}  // namespace kestrune::base::json
