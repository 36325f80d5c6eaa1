// Any bytes as command-line text: splitting never fails other than by saying so, and the input
// cut at NUL bytes into words must come back word for word after joining and splitting again,
// whatever the words hold (quotes, blanks, backslashes, empty words).

#include "kestrune/base/shell_words.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace shell_words = kestrune::base::shell_words;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Arbitrary text: a result or absent, and the lenient form always gives words.
    if (const auto words = shell_words::split(input)) {
        // Words the shell found must survive joining: split(join(w)) == w.
        if (shell_words::split(shell_words::join(*words)) != *words) std::abort();
        if (shell_words::split_lenient(input) != *words) std::abort();
        if (!shell_words::same_words(input, *words, false)) std::abort();
    }
    shell_words::split_lenient(input);

    std::vector<std::string> words;
    if (!input.empty()) {
        size_t start = 0;
        while (true) {
            const size_t end = input.find('\0', start);
            words.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    const std::string joined = shell_words::join(words);
    const auto back = shell_words::split(joined);
    if (!back || *back != words) std::abort();
    for (const auto& word : words) {
        // A quoted word reads back as itself; a plain one needs no quotes at all.
        const auto one = shell_words::split(shell_words::quote(word));
        if (!one || one->size() != 1 || one->front() != word) std::abort();
        if (shell_words::is_plain(word) && shell_words::quote(word) != word) std::abort();
    }
    if (!shell_words::same_words(joined, words, true)) std::abort();
    return 0;
}
