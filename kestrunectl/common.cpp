/*
 * Turns a command's words into options and positional arguments, reads its input text and prints
 * its JSON result. parse_args fills a Parsed, which has() and value() then search by option name
 * without the dashes. Bad input is reported by throwing: UsageError for wrong options, Error for a
 * file that cannot be opened.
 */
#include "kestrunectl/common.h"

#include "kestrune/base/error.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

namespace kestrunectl {

void print_json(const Json& value) {
    // With the replace handler, bytes that are not valid UTF-8 are printed as U+FFFD; the default
    // handler would throw on them.
    std::cout << value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

std::string read_input(const std::string& path) {
    if (path.empty() || path == "-") {
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw kestrune::Error("Could not read " + path + ".");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Parsed::has(const std::string& name) const {
    return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

// When an option is repeated, the first one wins. A flag that was given yields its stored empty
// string, not the fallback.
std::string Parsed::value(const std::string& name, const std::string& fallback) const {
    for (const auto& [key, val] : options) {
        if (key == name) return val;
    }
    return fallback;
}

Parsed parse_args(const Args& args, const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
    auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    Parsed parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.size() > 2 && word.starts_with("--")) {
            const std::string name = word.substr(2);
            if (listed(valued, name)) {
                if (i + 1 >= args.size()) throw UsageError("--" + name + " needs a value");
                // Takes the next word whatever it looks like and steps over it: "--count 3 x"
                // stores count as "3" and leaves "x" positional.
                parsed.options.emplace_back(name, args[++i]);
            } else if (listed(flags, name)) {
                parsed.options.emplace_back(name, "");
            } else {
                throw UsageError("unknown option " + word);
            }
        } else {
            parsed.positional.push_back(word);
        }
    }
    return parsed;
}

}  // namespace kestrunectl
