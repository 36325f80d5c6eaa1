#include "kestrune/lutris/yaml.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/files.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kestrune::lutris {

namespace {


using Json = nlohmann::ordered_json;

constexpr int MAX_DEPTH = 64;
constexpr const char* STR_TAG = "tag:yaml.org,2002:str";
constexpr const char* CORE_PREFIX = "tag:yaml.org,2002:";

// PyYAML's implicit resolvers (YAML 1.1). A plain scalar matching one of them is not text.
// Each pattern is matched by one forward pass: a regular-expression engine that backtracks
// recurses once per character, and a plain scalar of some 26,000 digits in any game file then
// overflowed the stack at every start.
class Scan {
public:
    explicit Scan(std::string_view text) : s_(text) {}

    bool done() const { return i_ == s_.size(); }
    char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
    bool eat(char c) {
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool eat_any(std::string_view set) {
        if (i_ >= s_.size() || set.find(s_[i_]) == std::string_view::npos) return false;
        ++i_;
        return true;
    }
    bool eat_word(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    template <class Pred>
    std::size_t eat_while(Pred pred) {
        const std::size_t from = i_;
        while (i_ < s_.size() && pred(s_[i_])) ++i_;
        return i_ - from;
    }
    // One or two digits (a following digit is never anything else in these patterns).
    bool eat_digits(std::size_t least, std::size_t most) {
        std::size_t n = 0;
        while (n < most && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_, ++n;
        return n >= least;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_digit_(char c) { return is_digit(c) || c == '_'; }
bool is_binary_(char c) { return c == '0' || c == '1' || c == '_'; }
bool is_octal_(char c) { return (c >= '0' && c <= '7') || c == '_'; }
bool is_hex_(char c) { return is_digit_(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// (?::[0-5]?[0-9])+ : taking two digits whenever the first is 0-5 is the only way the rest can
// match, since a digit never follows these groups.
bool eat_sexagesimal(Scan& p) {
    int groups = 0;
    while (p.eat(':')) {
        if (!is_digit(p.peek())) return false;
        const char first = p.peek();
        p.eat(first);
        if (first <= '5' && is_digit(p.peek())) p.eat(p.peek());
        ++groups;
    }
    return groups > 0;
}

// [eE][-+][0-9]+, optional.
bool eat_exponent(Scan& p) {
    if (!p.eat_any("eE")) return true;
    return p.eat_any("-+") && p.eat_while(is_digit) > 0;
}

bool is_null_scalar(std::string_view s) { return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL"; }

bool is_bool_scalar(std::string_view s) {
    static constexpr std::string_view WORDS[] = {"yes", "Yes", "YES", "no",    "No",    "NO",    "true", "True", "TRUE",
                                                 "false", "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF"};
    return std::find(std::begin(WORDS), std::end(WORDS), s) != std::end(WORDS);
}

// [-+]?0b[0-1_]+ | [-+]?0[0-7_]+ | [-+]?(?:0|[1-9][0-9_]*) | [-+]?0x[0-9a-fA-F_]+ |
// [-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+
bool is_int_scalar(std::string_view s) {
    const auto each = [&](auto&& body) {
        Scan p(s);
        p.eat_any("-+");
        return body(p) && p.done();
    };
    return each([](Scan& p) { return p.eat_word("0b") && p.eat_while(is_binary_) > 0; }) ||
           each([](Scan& p) { return p.eat('0') && p.eat_while(is_octal_) > 0; }) ||
           each([](Scan& p) { return p.eat('0') || (p.eat_any("123456789") && (p.eat_while(is_digit_), true)); }) ||
           each([](Scan& p) { return p.eat_word("0x") && p.eat_while(is_hex_) > 0; }) ||
           each([](Scan& p) { return p.eat_any("123456789") && (p.eat_while(is_digit_), true) && eat_sexagesimal(p); });
}

// [-+]?(?:[0-9][0-9_]*)\.[0-9_]*(?:[eE][-+][0-9]+)? | \.[0-9_]+(?:[eE][-+][0-9]+)? |
// [-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]* | [-+]?\.(?:inf|Inf|INF) | \.(?:nan|NaN|NAN)
bool is_float_scalar(std::string_view s) {
    const auto each = [&](bool sign, auto&& body) {
        Scan p(s);
        if (sign) p.eat_any("-+");
        return body(p) && p.done();
    };
    return each(true,
                [](Scan& p) {
                    return p.eat_while(is_digit) > 0 && (p.eat_while(is_digit_), true) && p.eat('.') &&
                           (p.eat_while(is_digit_), true) && eat_exponent(p);
                }) ||
           each(false, [](Scan& p) { return p.eat('.') && p.eat_while(is_digit_) > 0 && eat_exponent(p); }) ||
           each(true,
                [](Scan& p) {
                    return p.eat_while(is_digit) > 0 && (p.eat_while(is_digit_), true) && eat_sexagesimal(p) &&
                           p.eat('.') && (p.eat_while(is_digit_), true);
                }) ||
           each(true, [](Scan& p) { return p.eat('.') && (p.eat_word("inf") || p.eat_word("Inf") || p.eat_word("INF")); }) ||
           each(false, [](Scan& p) { return p.eat('.') && (p.eat_word("nan") || p.eat_word("NaN") || p.eat_word("NAN")); });
}

// [0-9]{4}-[0-9]{2}-[0-9]{2} | [0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}
// (?:\.[0-9]*)?(?:[ \t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?
bool is_timestamp_scalar(std::string_view s) {
    {
        Scan p(s);
        if (p.eat_digits(4, 4) && p.eat('-') && p.eat_digits(2, 2) && p.eat('-') && p.eat_digits(2, 2) && p.done()) return true;
    }
    Scan p(s);
    if (!(p.eat_digits(4, 4) && p.eat('-') && p.eat_digits(1, 2) && p.eat('-') && p.eat_digits(1, 2))) return false;
    if (!p.eat_any("Tt") && p.eat_while([](char c) { return c == ' ' || c == '\t'; }) == 0) return false;
    if (!(p.eat_digits(1, 2) && p.eat(':') && p.eat_digits(2, 2) && p.eat(':') && p.eat_digits(2, 2))) return false;
    if (p.eat('.')) p.eat_while(is_digit);
    if (p.done()) return true;
    p.eat_while([](char c) { return c == ' ' || c == '\t'; });
    if (p.eat('Z')) return p.done();
    if (!p.eat_any("-+") || !p.eat_digits(1, 2)) return false;
    if (p.eat(':') && !p.eat_digits(2, 2)) return false;
    return p.done();
}

bool resolves_to_non_text(const std::string& s) {
    return is_null_scalar(s) || is_bool_scalar(s) || is_int_scalar(s) || is_float_scalar(s) || is_timestamp_scalar(s) ||
           s == "<<" || s == "=";
}

// UTF-8 decoding; throws on malformed input, which no YAML reader would accept.
std::vector<char32_t> code_points(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            throw std::runtime_error("text that is not valid UTF-8");
        }
        if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0) {
            throw std::runtime_error("text that is not valid UTF-8");
        }
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) throw std::runtime_error("text that is not valid UTF-8");
            cp = (cp << 6) | (c & 0x3F);
        }
        const bool overlong = (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            throw std::runtime_error("text that is not valid UTF-8");
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool is_break(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Characters PyYAML accepts in a stream as they are.
bool is_printable(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) || c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool plain_allowed(const std::string& s, const std::vector<char32_t>& cps) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (const char32_t c : cps) {
        if (c == '\t' || is_break(c) || !is_printable(c)) return false;
    }
    static const std::string indicators = "?:,[]{}#&*!|>'\"%@`";
    if (indicators.find(s.front()) != std::string::npos) return false;
    if (s.front() == '-' && (s.size() == 1 || s[1] == ' ')) return false;
    if (s.starts_with("---") || s.starts_with("...")) return false;
    if (s.find(": ") != std::string::npos || s.find(" #") != std::string::npos || s.back() == ':') return false;
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string double_quoted(const std::vector<char32_t>& cps) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char32_t c : cps) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // "\N" would be shorter, but yaml-cpp decodes it to a byte that is not UTF-8.
            case 0x85: out += "\\x85"; break;
            case 0x2028: out += "\\u2028"; break;
            case 0x2029: out += "\\u2029"; break;
            default:
                if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
                    out += "\\x";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else if (!is_printable(c)) {
                    out += "\\u";
                    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
                } else {
                    append_utf8(out, c);
                }
        }
    }
    out += '"';
    return out;
}

std::string quoted(const std::string& s, const std::vector<char32_t>& cps) {
    for (const char32_t c : cps) {
        if (is_break(c) || c == '\t' || !is_printable(c)) return double_quoted(cps);
    }
    std::string out = "'";
    for (const char ch : s) {
        if (ch == '\'') out += '\'';
        out += ch;
    }
    out += '\'';
    return out;
}

std::string text_scalar(const std::string& s) {
    const auto cps = code_points(s);
    if (plain_allowed(s, cps) && !resolves_to_non_text(s)) return s;
    return quoted(s, cps);
}

// A scalar that was plain in the file keeps its plain form, so it resolves as before.
std::string plain_scalar(const std::string& s) {
    const auto cps = code_points(s);
    if (plain_allowed(s, cps)) return s;
    return quoted(s, cps);
}

std::string tag_prefix(const std::string& tag) {
    if (tag.starts_with(CORE_PREFIX)) return "!!" + tag.substr(std::string(CORE_PREFIX).size()) + " ";
    return "!<" + tag + "> ";
}

std::string scalar(const YAML::Node& node) {
    if (node.IsNull()) return "null";
    const std::string& tag = node.Tag();
    const std::string& s = node.Scalar();
    if (tag == "?") return plain_scalar(s);
    if (tag.empty() || tag == "!" || tag == STR_TAG) return text_scalar(s);
    const auto cps = code_points(s);
    return tag_prefix(tag) + quoted(s, cps);
}

bool is_collection(const YAML::Node& node) { return node.IsMap() || node.IsSequence(); }

std::string collection_tag(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    if (tag.empty() || tag == "?" || tag == "!") return {};
    return tag_prefix(tag);
}

void emit_node(const YAML::Node& node, int indent, std::string& out, int depth);

// `key:` (or `-`) followed by a value: inline for scalars and empty collections, on the
// next lines for others. Sequences inside mappings are not indented further, as PyYAML
// writes them.
void emit_value_after(const YAML::Node& value, int indent, bool in_sequence, std::string& out, int depth) {
    const std::string tag = is_collection(value) ? collection_tag(value) : std::string();
    if (value.IsMap() && value.size() > 0) {
        out += tag.empty() ? "\n" : " " + tag.substr(0, tag.size() - 1) + "\n";
        emit_node(value, indent + 2, out, depth + 1);
    } else if (value.IsSequence() && value.size() > 0) {
        out += tag.empty() ? "\n" : " " + tag.substr(0, tag.size() - 1) + "\n";
        emit_node(value, in_sequence ? indent + 2 : indent, out, depth + 1);
    } else if (value.IsMap()) {
        out += " " + tag + "{}\n";
    } else if (value.IsSequence()) {
        out += " " + tag + "[]\n";
    } else {
        out += " " + scalar(value) + "\n";
    }
}

void emit_node(const YAML::Node& node, int indent, std::string& out, int depth) {
    if (depth > MAX_DEPTH) throw std::runtime_error("nesting deeper than a configuration file needs");
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    if (node.IsMap()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!it->first.IsScalar() && !it->first.IsNull()) throw std::runtime_error("a key that is not plain text");
            out += pad + scalar(it->first) + ":";
            emit_value_after(it->second, indent, false, out, depth);
        }
    } else if (node.IsSequence()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            const YAML::Node item = *it;
            if (is_collection(item) && item.size() > 0 && collection_tag(item).empty()) {
                // "- " takes the place of the first line's indentation.
                std::string nested;
                emit_node(item, indent + 2, nested, depth + 1);
                out += pad + "- " + nested.substr(static_cast<std::size_t>(indent) + 2);
            } else {
                out += pad + "-";
                emit_value_after(item, indent, true, out, depth);
            }
        }
    }
}

// How many values a document may hold once its aliases are followed. Lutris's files hold a
// few dozen; an alias may repeat a whole block, so a small file of nested aliases (a "billion
// laughs") expands without end, and every reader of the document, ours and Lutris's, would
// walk all of it.
constexpr long MAX_EXPANDED_NODES = 100000;

// Counts the values of `node` as the readers below walk them (aliases followed, nothing past
// MAX_DEPTH) until `budget` runs out; false when it does.
bool expands_within(const YAML::Node& node, int depth, long& budget) {
    if (--budget < 0) return false;
    if (depth > MAX_DEPTH) return true;
    if (node.IsMap()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!expands_within(it->first, depth + 1, budget) || !expands_within(it->second, depth + 1, budget)) {
                return false;
            }
        }
    } else if (node.IsSequence()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!expands_within(*it, depth + 1, budget)) return false;
        }
    }
    return true;
}

bool keeps_data(const YAML::Node& node, int depth) {
    if (depth > MAX_DEPTH) return false;
    if (node.IsMap()) {
        std::set<std::string> keys;
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!it->first.IsScalar()) return false;
            if (!keys.insert(it->first.Scalar()).second) return false;
            if (!keeps_data(it->second, depth + 1)) return false;
        }
    } else if (node.IsSequence()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!keeps_data(*it, depth + 1)) return false;
        }
    }
    return true;
}

// Whether a plain scalar starting with `first` could be anything but text: every pattern above
// begins with one of these characters (or matches the empty text). Most values (paths, names,
// arguments) start otherwise, and are then known to be text without running the patterns.
bool may_resolve(char first) {
    static constexpr std::string_view STARTS = "~nNyYtTfFoO+-.0123456789";
    return STARTS.find(first) != std::string_view::npos;
}

Json resolve_plain(const std::string& s) {
    if (!s.empty() && !may_resolve(s.front())) return s;
    if (is_null_scalar(s)) return nullptr;
    if (is_bool_scalar(s)) {
        const char first = s.front();
        return first == 'y' || first == 'Y' || first == 't' || first == 'T' || s == "on" || s == "On" || s == "ON";
    }
    std::string digits;
    for (const char c : s) {
        if (c != '_') digits += c;
    }
    if (is_int_scalar(s) && digits.find(':') == std::string::npos) {
        bool negative = false;
        std::string body = digits;
        if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
            negative = body.front() == '-';
            body.erase(0, 1);
        }
        int base = 10;
        if (body.starts_with("0b")) {
            base = 2;
            body.erase(0, 2);
        } else if (body.starts_with("0x")) {
            base = 16;
            body.erase(0, 2);
        } else if (body.size() > 1 && body.front() == '0') {
            base = 8;
        }
        try {
            std::size_t used = 0;
            const long long value = std::stoll(body, &used, base);
            if (used == body.size()) return negative ? -value : value;
        } catch (const std::exception&) {
        }
        return s;
    }
    if (is_float_scalar(s) && digits.find(':') == std::string::npos &&
        digits.find("inf") == std::string::npos && digits.find("Inf") == std::string::npos &&
        digits.find("INF") == std::string::npos && digits.find_first_of("nN") == std::string::npos) {
        try {
            const double value = std::stod(digits);
            if (std::isfinite(value)) return value;
        } catch (const std::exception&) {
        }
    }
    return s;
}

// Takes parser events and keeps none; used to count documents.
class IgnoreEvents : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// The number of documents in the text, counting no further than two. yaml-cpp's LoadAll never
// returns for some broken texts (a "," where a node should start gives an empty document
// without being consumed, again and again), so the documents are counted with a bound.
// Throws like the parser on invalid text.
int document_count(const std::string& text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    IgnoreEvents ignore;
    int count = 0;
    while (count < 2 && parser.HandleNextDocument(ignore)) ++count;
    return count;
}

Json to_json_at(const YAML::Node& node, int depth) {
    if (depth > MAX_DEPTH || !node.IsDefined() || node.IsNull()) return nullptr;
    if (node.IsScalar()) {
        const std::string& tag = node.Tag();
        if (tag == "?") return resolve_plain(node.Scalar());
        return node.Scalar();
    }
    if (node.IsSequence()) {
        Json list = Json::array();
        for (auto it = node.begin(); it != node.end(); ++it) list.push_back(to_json_at(*it, depth + 1));
        return list;
    }
    Json object = Json::object();
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (!it->first.IsScalar()) continue;
        // A repeated key: the last one wins, as in Lutris.
        object[it->first.Scalar()] = to_json_at(it->second, depth + 1);
    }
    return object;
}

// Builds the data of a file read only for its data straight from the parser's events: the
// same value to_json gives of the loaded document, from one pass instead of the two a load
// takes (documents counted, then the document built) and without the document in between.
// Anything it does not handle the way a load does (an alias, more values than the budget)
// makes it give up, and the file is loaded as usual.
class JsonEvents : public YAML::EventHandler {
public:
    bool gave_up() const { return gave_up_; }
    // The document's root: absent for an empty document.
    std::optional<Json>& root() { return root_; }
    bool root_is_map() const { return root_is_map_; }

    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override { add(nullptr); }
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override { gave_up_ = true; }
    void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t, const std::string& value) override {
        // A key is kept as written; a value resolves as to_json resolves it.
        if (expecting_key()) {
            add_key(value);
        } else {
            add(tag == "?" ? resolve_plain(value) : Json(value));
        }
    }
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        open(Json::array(), false);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
        open(Json::object(), true);
    }
    void OnMapEnd() override { close(); }

private:
    // A mapping or sequence being read. `skip` marks one whose value will be dropped (a key
    // that is not text, or one nested deeper than MAX_DEPTH): its contents are only counted.
    struct Open {
        Json value;
        bool map = false;
        bool skip = false;
        bool key_next = true;             // in a mapping: the next node is a key
        std::optional<std::string> key;   // in a mapping: the key of the value to come, when text
    };

    bool expecting_key() const { return !stack_.empty() && stack_.back().map && stack_.back().key_next; }

    // The depth to_json gives the next node: the root is at 0.
    int next_depth() const { return static_cast<int>(stack_.size()); }

    bool count() {
        if (++values_ > MAX_EXPANDED_NODES) gave_up_ = true;
        return !gave_up_;
    }

    void add_key(const std::string& key) {
        if (!count()) return;
        Open& top = stack_.back();
        top.key = key;
        top.key_next = false;
    }

    void add(Json value) {
        if (!count()) return;
        if (next_depth() > MAX_DEPTH) value = nullptr;
        place(std::move(value));
    }

    // Puts a finished node where it belongs: the root, the next item of a sequence, the key of
    // a mapping (a key that is not text drops its pair) or a mapping's value.
    void place(Json value) {
        if (stack_.empty()) {
            if (!root_) root_ = std::move(value);
            return;
        }
        Open& top = stack_.back();
        if (!top.map) {
            if (!top.skip) top.value.push_back(std::move(value));
            return;
        }
        if (top.key_next) {
            top.key.reset();  // not text: the pair is left out
            top.key_next = false;
            return;
        }
        // A repeated key keeps its first place and takes the last value, as in Lutris.
        if (!top.skip && top.key) top.value[*top.key] = std::move(value);
        top.key.reset();
        top.key_next = true;
    }

    void open(Json value, bool map) {
        if (!count()) return;
        Open next;
        next.map = map;
        // A mapping or sequence as a key, or one deeper than to_json goes, is not kept.
        const bool as_key = expecting_key();
        const bool parent_skips = !stack_.empty() && stack_.back().skip;
        next.skip = as_key || parent_skips || next_depth() > MAX_DEPTH;
        if (!next.skip) next.value = std::move(value);
        if (stack_.empty()) root_is_map_ = map;
        stack_.push_back(std::move(next));
    }

    void close() {
        if (gave_up_ || stack_.empty()) return;
        Open done = std::move(stack_.back());
        stack_.pop_back();
        place(done.skip ? Json(nullptr) : std::move(done.value));
    }

    std::vector<Open> stack_;
    std::optional<Json> root_;
    bool root_is_map_ = false;
    long values_ = 0;
    bool gave_up_ = false;
};

// The data of a text read only for its data, as read_data gives it; absent when the text must
// be loaded as usual to tell. Throws like the parser on invalid text.
std::optional<Json> quick_data(const std::string& text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    JsonEvents events;
    const bool any = parser.HandleNextDocument(events);
    if (events.gave_up()) return std::nullopt;
    IgnoreEvents ignore;
    if (any && parser.HandleNextDocument(ignore)) return Json::object();  // more than one document
    if (!events.root() || !events.root_is_map()) return Json::object();   // empty, null or no mapping
    return std::move(*events.root());
}

// The file's bytes. Sets `exists` when something is at the path; a file that is there and
// cannot be read gets a line.
std::optional<std::string> read_text(const std::filesystem::path& path, bool& exists, std::string& why) {
    auto bytes = base::files::read_file(path, &why);
    if (bytes) {
        exists = true;
        return bytes;
    }
    // Looked at only now, so a file that is there costs no extra look. A link whose target is
    // gone is as good as missing; anything else is worth a line.
    std::error_code ec;
    exists = std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    if (exists && base::files::exists(path)) diag("[lutris] Could not read " + path.string() + ": " + why + ".");
    return std::nullopt;
}

// The file's text loaded as load_yaml_file describes; `file` comes with `exists` set.
YamlFile loaded(const std::filesystem::path& path, const std::string& text, bool for_rewrite, YamlFile file) {
    try {
        if (document_count(text) > 1) return file;
        const YAML::Node doc = YAML::Load(text);  // the only document, or null
        long budget = MAX_EXPANDED_NODES;
        if (!expands_within(doc, 0, budget)) {
            diag("[lutris] " + path.string() + " holds more than " + std::to_string(MAX_EXPANDED_NODES) +
                 " values once its aliases are followed, so it is not read.");
            return file;
        }
        if (!doc.IsDefined() || doc.IsNull()) {
            file.readable = true;
        } else if (doc.IsMap()) {
            file.doc = doc;
            file.readable = true;
        } else {
            return file;
        }
        if (!for_rewrite) return file;
        file.writable = keeps_data(file.doc, 0);
        if (file.writable) emit_block(file.doc);  // text a rewrite could not reproduce
    } catch (const std::exception&) {
        if (!file.readable) file.doc = YAML::Node(YAML::NodeType::Map);
        file.writable = false;
    }
    return file;
}

YamlFile empty_file() {
    YamlFile file;
    file.doc = YAML::Node(YAML::NodeType::Map);
    return file;
}

}  // namespace

Json read_data(const std::filesystem::path& path) {
    YamlFile file = empty_file();
    const auto text = read_text(path, file.exists, file.why);
    if (!text) return Json::object();
    try {
        if (auto data = quick_data(*text)) return std::move(*data);
    } catch (const std::exception&) {
        return Json::object();  // not YAML: unreadable, as a load finds it
    }
    // A text the quick pass leaves to a full load.
    file = loaded(path, *text, false, std::move(file));
    if (!file.readable) return Json::object();
    Json data = to_json(file.doc);
    return data.is_object() ? data : Json::object();
}

YamlFile load_yaml_file(const std::filesystem::path& path, bool for_rewrite) {
    YamlFile file = empty_file();
    const auto text = read_text(path, file.exists, file.why);
    if (!text) return file;
    return loaded(path, *text, for_rewrite, std::move(file));
}

Json to_json(const YAML::Node& node) { return to_json_at(node, 0); }

Json section_of(const Json& cfg, std::string_view section) {
    if (cfg.is_object()) {
        const auto it = cfg.find(std::string(section));
        if (it != cfg.end() && it->is_object()) return *it;
    }
    return Json::object();
}

std::string emit_block(const YAML::Node& doc) {
    if (!doc.IsMap() || doc.size() == 0) return "{}\n";
    std::string out;
    emit_node(doc, 0, out, 0);
    return out;
}

YAML::Node text_node(const std::string& text) {
    YAML::Node node(text);
    node.SetTag("!");
    return node;
}

YAML::Node bool_node(bool value) {
    YAML::Node node(value);
    node.SetTag("?");
    return node;
}

}  // namespace kestrune::lutris
