// vdf-to-json and json-to-vdf: KeyValues files as JSON and back, without loss.

#include "kestrunectl/common.h"

#include "kestrune/base/error.h"
#include "kestrune/steam/keyvalues.h"

#include <array>
#include <iostream>
#include <set>

namespace kestrunectl {

namespace kv = kestrune::keyvalues;

namespace {

constexpr const char* HELP = R"(KeyValues as JSON, and back.

  vdf-to-json [--binary] FILE     prints the tree of a text (or --binary) KeyValues file
  json-to-vdf [--binary] [FILE]   writes such JSON (FILE or standard input) as KeyValues

The JSON keeps everything a rewrite needs:
  - a block is an object, its keys in file order;
  - a block that holds the same key more than once is a list of [key, value] pairs
    instead, in file order, so no entry is lost;
  - text is a string; a binary 32-bit integer is a number;
  - a binary value of another type is a list of its type and its little-endian bytes in
    hex: ["float", "0000803f"], ["pointer", ...], ["color", ...], ["uint64", ...], ["int64", ...].
A binary file converted to JSON and back is byte-identical.
)";

constexpr std::array<std::pair<std::uint8_t, const char*>, 5> RAW_TYPES = {{
    {kv::TYPE_FLOAT, "float"},
    {kv::TYPE_POINTER, "pointer"},
    {kv::TYPE_COLOR, "color"},
    {kv::TYPE_UINT64, "uint64"},
    {kv::TYPE_INT64, "int64"},
}};

Json raw_to_json(const kv::Raw& raw) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < kv::raw_size(raw.type); ++i) {
        const auto byte = static_cast<unsigned>((raw.bits >> (8 * i)) & 0xFF);
        hex.push_back(DIGITS[byte >> 4]);
        hex.push_back(DIGITS[byte & 0x0F]);
    }
    for (const auto& [type, name] : RAW_TYPES) {
        if (type == raw.type) return Json::array({name, hex});
    }
    throw kestrune::Error("A value of an unknown type cannot be shown.");
}

bool has_duplicate_keys(const kv::Block& block) {
    std::set<std::string_view> seen;
    for (const auto& entry : block) {
        if (!seen.insert(entry.key).second) return true;
    }
    return false;
}

Json to_json(const kv::Block& block);

Json to_json(const kv::Value& value) {
    if (const auto* text = value.as_text()) return *text;
    if (const auto* number = value.as_int()) return *number;
    if (const auto* block = value.as_block()) return to_json(*block);
    return raw_to_json(*value.as_raw());
}

Json to_json(const kv::Block& block) {
    if (has_duplicate_keys(block)) {
        Json pairs = Json::array();
        for (const auto& entry : block) pairs.push_back(Json::array({entry.key, to_json(entry.value)}));
        return pairs;
    }
    Json object = Json::object();
    for (const auto& entry : block) object[entry.key] = to_json(entry.value);
    return object;
}

[[noreturn]] void bad_json(const std::string& what) { throw kestrune::Error("The JSON does not describe KeyValues: " + what + "."); }

kv::Raw raw_from_json(const Json& pair) {
    const std::string& name = pair[0].get_ref<const std::string&>();
    if (!pair[1].is_string()) bad_json("the bytes of a \"" + name + "\" value must be a hex string");
    const std::string& hex = pair[1].get_ref<const std::string&>();
    for (const auto& [type, type_name] : RAW_TYPES) {
        if (name != type_name) continue;
        if (hex.size() != 2 * kv::raw_size(type)) bad_json("a \"" + name + "\" value needs " + std::to_string(kv::raw_size(type)) + " bytes");
        kv::Raw raw{type, 0};
        for (std::size_t i = 0; i < hex.size(); ++i) {
            const char c = hex[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) bad_json("\"" + hex + "\" is not hex");
            raw.bits |= static_cast<std::uint64_t>(digit) << (8 * (i / 2) + (i % 2 == 0 ? 4 : 0));
        }
        return raw;
    }
    bad_json("unknown value type \"" + name + "\"");
}

kv::Block block_from_json(const Json& json, int depth);

kv::Value value_from_json(const Json& json, int depth) {
    if (json.is_string()) return kv::Value(json.get<std::string>());
    if (json.is_number_integer()) {
        const bool fits = json.is_number_unsigned() ? json.get<std::uint64_t>() <= INT32_MAX
                                                    : json.get<std::int64_t>() >= INT32_MIN && json.get<std::int64_t>() <= INT32_MAX;
        if (!fits) bad_json(json.dump() + " does not fit in a 32-bit integer");
        return kv::Value(static_cast<std::int32_t>(json.get<std::int64_t>()));
    }
    if (json.is_array() && json.size() == 2 && json[0].is_string()) return kv::Value(raw_from_json(json));
    if (json.is_object() || json.is_array()) return kv::Value(block_from_json(json, depth + 1));
    bad_json(json.dump() + " is neither text, a whole number nor a block");
}

kv::Block block_from_json(const Json& json, int depth) {
    if (depth > kv::MAX_DEPTH) bad_json("blocks nest deeper than " + std::to_string(kv::MAX_DEPTH) + " levels");
    kv::Block block;
    if (json.is_object()) {
        for (const auto& [key, value] : json.items()) block.append(key, value_from_json(value, depth));
        return block;
    }
    if (!json.is_array() || json.empty()) bad_json("a block must be an object or a non-empty list of [key, value] pairs");
    for (const auto& pair : json) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string()) bad_json("a block's entry " + pair.dump() + " is not a [key, value] pair");
        block.append(pair[0].get<std::string>(), value_from_json(pair[1], depth));
    }
    return block;
}

}  // namespace

int cmd_vdf_to_json(const Args& args) {
    const Parsed parsed = parse_args(args, {}, {"binary", "help"});
    if (parsed.has("help")) {
        std::cout << HELP;
        return 0;
    }
    if (parsed.positional.size() != 1) throw UsageError("expected one FILE");
    const std::string& path = parsed.positional[0];
    const std::string bytes = read_input(path);
    try {
        print_json(to_json(parsed.has("binary") ? kv::read_binary(bytes) : kv::read_text(bytes)));
    } catch (const kv::ReadError& error) {
        throw kestrune::Error(path + " is not a valid KeyValues file (" + error.what() + ").");
    }
    return 0;
}

int cmd_json_to_vdf(const Args& args) {
    const Parsed parsed = parse_args(args, {}, {"binary", "help"});
    if (parsed.has("help")) {
        std::cout << HELP;
        return 0;
    }
    if (parsed.positional.size() > 1) throw UsageError("expected at most one FILE");
    const std::string input = read_input(parsed.positional.empty() ? std::string() : parsed.positional[0]);
    Json json;
    try {
        json = Json::parse(input);
    } catch (const Json::parse_error& error) {
        throw kestrune::Error(std::string("The input is not valid JSON: ") + error.what());
    }
    if (!json.is_object() && !json.is_array()) bad_json("the top level must be a block");
    const kv::Block tree = block_from_json(json, 0);
    const std::string out = parsed.has("binary") ? kv::write_binary(tree) : kv::write_text(tree);
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    return 0;
}

}  // namespace kestrunectl
