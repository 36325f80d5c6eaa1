#include "kestrune/steam/keyvalues_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <set>
#include <string>

namespace test_keyvalues_json {

namespace kv = kestrune::steam::keyvalues;
using Json = nlohmann::ordered_json;
using namespace std::string_literals;

namespace {

// The JSON form built as a document and printed by nlohmann::json, as kestrunectl always did:
// the writer straight from the tree must give the same bytes.
Json as_document(const kv::Block& block);

// Text, integer and block are tried first, so what is left must be raw and as_raw is dereferenced
// without a check. A raw value becomes an array of type name and hex bytes, lowest byte first:
// float bits 0x3f800000 give ["float", "0000803f"].
Json as_document(const kv::Value& value) {
    if (const auto* text = value.as_text()) return *text;
    if (const auto* number = value.as_int()) return *number;
    if (const auto* block = value.as_block()) return as_document(*block);
    const kv::Raw& raw = *value.as_raw();
    // The at() call below throws for a type that has no name here, so a new raw type needs an
    // entry before a tree holding it can be compared.
    static const std::map<std::uint8_t, const char*> names = {
        {kv::TYPE_FLOAT, "float"}, {kv::TYPE_POINTER, "pointer"}, {kv::TYPE_COLOR, "color"}, {kv::TYPE_UINT64, "uint64"}, {kv::TYPE_INT64, "int64"}};
    std::string hex;
    for (std::size_t i = 0; i < kv::raw_size(raw.type); ++i) {
        static constexpr char DIGITS[] = "0123456789abcdef";
        // Shifting takes the bytes from the low end whatever the byte order of the machine: for
        // 0x01020304 the first one is 0x04, written as 04.
        const auto byte = static_cast<unsigned>((raw.bits >> (8 * i)) & 0xFF);
        hex += {DIGITS[byte >> 4], DIGITS[byte & 0x0F]};
    }
    return Json::array({names.at(raw.type), hex});
}

// An object can hold a key just once, so a block with a repeated key becomes a list of [key,
// value] pairs, which loses no entry. An empty block has no repeats and becomes {}, not [].
Json as_document(const kv::Block& block) {
    std::set<std::string_view> seen;
    bool repeated = false;
    // The set holds views into the block's own keys, which outlive it. Once a repeat is known, ||
    // skips the remaining inserts.
    for (const auto& entry : block) repeated = repeated || !seen.insert(entry.key).second;
    if (repeated) {
        Json pairs = Json::array();
        for (const auto& entry : block) pairs.push_back(Json::array({entry.key, as_document(entry.value)}));
        return pairs;
    }
    Json object = Json::object();
    // ordered_json keeps members in the order of insertion; the plain json type would sort them,
    // putting key10 before key2.
    for (const auto& entry : block) object[entry.key] = as_document(entry.value);
    return object;
}

// Indents by two and leaves non-ASCII characters as they are. With the library's default strict
// handler, dump would throw on the broken sequences used below instead of replacing them.
std::string dumped(const kv::Block& tree) { return as_document(tree).dump(2, ' ', false, Json::error_handler_t::replace); }

std::string written(const kv::Block& tree) {
    std::string out;
    kv::append_json(out, tree);
    return out;
}

kv::Block one(const std::string& key, kv::Value value) {
    kv::Block block;
    block.append(key, std::move(value));
    return block;
}

}  // namespace

// Every kind of text a Steam file may hold, valid UTF-8 or not: each must come out exactly as
// nlohmann's dump (with U+FFFD for broken sequences) wrote it.
TEST(KeyValuesJson, TextIsEscapedExactlyAsTheJsonLibraryDumpsIt) {
    // The s suffixes keep the NUL in the fourth text; as a plain C string, "\0end" would be empty.
    // Several broken sequences sit next to a valid neighbour, so a limit that is off by one shows
    // up: ED 9F BF is valid, ED A0 80 is not.
    const std::vector<std::string> texts = {
        "",
        "plain %command% -novid",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t\x01\x1f\x7f"s + "\0end"s,
        "Café ünïcödé 日本語 🎮",
        "\x80",                   // a continuation byte alone
        "a\xC0\x80z",             // overlong NUL
        "\xC1\xBF",               // overlong
        "\xE0\x80\x80",           // overlong three-byte form
        "\xE0\xA0\x80",           // the smallest valid three-byte form
        "\xED\xA0\x80",           // a surrogate
        "\xED\x9F\xBF",           // just below the surrogates
        "\xF0\x8F\xBF\xBF",       // overlong four-byte form
        "\xF4\x8F\xBF\xBF",       // U+10FFFF
        "\xF4\x90\x80\x80",       // past U+10FFFF
        "\xF5\x80\x80\x80",       // never a lead byte
        "\xFF\xFE",
        "caf\xE9 au lait",        // Latin-1 written by another tool
        "\xE6\x97",               // cut short at the end
        "\xE6\x97z",              // cut short, then ASCII
        "\xF0\x9F\x8E",           // four-byte form cut short
        "\xF0\x9F\x8E\xC3\xA9",   // cut short by the start of another sequence
        "\xC3\xC3\xA9",
    };
    for (const auto& text : texts) {
        // The text is both key and value, so the escaping of each is compared.
        const kv::Block tree = one(text, kv::Value(text));
        EXPECT_EQ(written(tree), dumped(tree)) << testing::PrintToString(text);
    }
}

TEST(KeyValuesJson, RandomBytesAreEscapedExactlyAsTheJsonLibraryDumpsThem) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20261215);
    // Mostly bytes from the interesting ranges, so broken and whole sequences both turn up.
    const std::string alphabet = "a\"\\\n\x01\x7f\x80\xBF\xC2\xC3\xDF\xE0\xE1\xED\xEF\xF0\xF4\xF5\xA0\x9F\x90\x8F";
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 11, which covers the empty string and sequences cut off by the end
        // of the text.
        std::string text(random() % 12, ' ');
        for (auto& c : text) c = random() % 4 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        const kv::Block tree = one("k", kv::Value(text));
        // ASSERT stops at the first mismatch, so one mistake in the writer does not print
        // thousands of failures.
        ASSERT_EQ(written(tree), dumped(tree)) << testing::PrintToString(text);
    }
}

TEST(KeyValuesJson, TreesAreLaidOutExactlyAsTheJsonLibraryDumpsThem) {
    kv::Block many;
    for (int i = 0; i < 20; ++i) many.append("key" + std::to_string(i), kv::Value(std::to_string(i)));
    // One late duplicate of key3 turns the whole block from an object into a list of 21 pairs.
    kv::Block many_repeated = many;
    many_repeated.append("key3", kv::Value("again"));
    // The innermost block is empty, which checks that {} stays on one line at depth too.
    kv::Block nested = one("outer", kv::Value(one("inner", kv::Value(one("deepest", kv::Value(kv::Block{}))))));
    kv::Block numbers;
    numbers.append("min", kv::Value(std::int32_t{INT32_MIN}));
    numbers.append("max", kv::Value(std::int32_t{INT32_MAX}));
    numbers.append("zero", kv::Value(std::int32_t{0}));
    kv::Block raws;
    raws.append("float", kv::Value(kv::Raw{kv::TYPE_FLOAT, 0x3f800000}));
    raws.append("pointer", kv::Value(kv::Raw{kv::TYPE_POINTER, 0xdeadbeef}));
    raws.append("color", kv::Value(kv::Raw{kv::TYPE_COLOR, 0x01020304}));
    raws.append("uint64", kv::Value(kv::Raw{kv::TYPE_UINT64, 0xffffffffffffffffull}));
    raws.append("int64", kv::Value(kv::Raw{kv::TYPE_INT64, 0x8000000000000000ull}));
    // Three entries under one key, holding text, an object and an empty block, check the
    // indentation of values inside a list of pairs.
    kv::Block repeated;
    repeated.append("tag", kv::Value("a"));
    repeated.append("tag", kv::Value(raws));
    repeated.append("tag", kv::Value(kv::Block{}));
    // The pair form appears both at the top level and, under "list", inside an object.
    const std::vector<kv::Block> trees = {kv::Block{}, many, many_repeated, nested, numbers, raws, repeated, one("list", kv::Value(repeated))};
    for (const auto& tree : trees) EXPECT_EQ(written(tree), dumped(tree));
}

TEST(KeyValuesJson, WhatIsWrittenReadsBackAsTheSameTree) {
    // The tree mixes the forms that look alike in JSON: "scale" is written as an array that starts
    // with a type name, "pairs" as an array of arrays because x occurs twice. The reader has to
    // tell them apart.
    kv::Block tree = one("apps", kv::Value(one("10", kv::Value(one("LaunchOptions", kv::Value("A=\"b c\" %command%"))))));
    tree.append("count", kv::Value(std::int32_t{-7}));
    tree.append("scale", kv::Value(kv::Raw{kv::TYPE_FLOAT, 0x3f800000}));
    tree.append("tag", kv::Value("a"));
    kv::Block pairs;
    pairs.append("x", kv::Value("1"));
    pairs.append("x", kv::Value("2"));
    tree.append("pairs", kv::Value(pairs));
    EXPECT_EQ(kv::from_json(written(tree)), tree);
}

// A key given twice in one JSON object keeps its first place and takes the last value, as
// the JSON library's own parser did.
TEST(KeyValuesJson, RepeatedObjectKeysKeepTheFirstPlaceAndTheLastValue) {
    const kv::Block tree = kv::from_json(R"({"a": "1", "b": "2", "a": "3"})");
    kv::Block expected;
    expected.append("a", kv::Value("3"));
    expected.append("b", kv::Value("2"));
    EXPECT_EQ(tree, expected);
}

TEST(KeyValuesJson, JsonThatDescribesNoTreeIsRefusedInOneSentence) {
    // The bad values lie just past a limit where there is one: 2147483648 is INT32_MAX + 1, and
    // "0000803g" has the right eight digits for a float, so only its last character can be at
    // fault.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"text\"", "The JSON does not describe KeyValues: the top level must be a block."},
        {R"({"a": 1.5})", "The JSON does not describe KeyValues: 1.5 is neither text, a whole number nor a block."},
        {R"({"a": true})", "The JSON does not describe KeyValues: true is neither text, a whole number nor a block."},
        {R"({"a": 2147483648})", "The JSON does not describe KeyValues: 2147483648 does not fit in a 32-bit integer."},
        {R"({"a": -2147483649})", "The JSON does not describe KeyValues: -2147483649 does not fit in a 32-bit integer."},
        {R"({"a": []})", "The JSON does not describe KeyValues: a block must be an object or a non-empty list of [key, value] pairs."},
        {R"({"a": [["k", "v"], {"x": [1, null]}]})",
         "The JSON does not describe KeyValues: a block's entry {\"x\":[1,null]} is not a [key, value] pair."},
        {R"({"a": ["double", "00"]})", "The JSON does not describe KeyValues: unknown value type \"double\"."},
        {R"({"a": ["float", 1]})", "The JSON does not describe KeyValues: the bytes of a \"float\" value must be a hex string."},
        {R"({"a": ["float", "00"]})", "The JSON does not describe KeyValues: a \"float\" value needs 4 bytes."},
        {R"({"a": ["float", "0000803g"]})", "The JSON does not describe KeyValues: \"0000803g\" is not hex."},
    };
    for (const auto& [json, message] : cases) {
        try {
            kv::from_json(json);
            ADD_FAILURE() << json << " was accepted";
        } catch (const kestrune::Error& error) {
            EXPECT_EQ(std::string(error.what()), message) << json;
        }
    }
    try {
        kv::from_json("{\"a\": ");
        ADD_FAILURE() << "cut-short JSON was accepted";
    } catch (const kestrune::Error& error) {
        // Just the start is compared, since the rest of the message is the JSON library's own
        // wording.
        EXPECT_TRUE(std::string(error.what()).starts_with("The input is not valid JSON: [json.exception.parse_error.101]")) << error.what();
    }
}

TEST(KeyValuesJson, BlocksNestedTooDeepAreRefused) {
    std::string json;
    for (int i = 0; i <= kv::MAX_DEPTH + 1; ++i) json += "{\"k\": ";
    json += "\"v\"";
    for (int i = 0; i <= kv::MAX_DEPTH + 1; ++i) json += "}";
    EXPECT_THROW(kv::from_json(json), kestrune::Error);

    // Nested 300,000 levels, as objects, as lists of pairs and as bare lists (cut short or not):
    // refused while it is read, before a tree is built that every walk would recurse through.
    constexpr int DEEP = 300000;
    std::string objects, pairs;
    for (int i = 0; i < DEEP; ++i) objects += "{\"k\":";
    objects += "\"v\"" + std::string(DEEP, '}');
    for (int i = 0; i < DEEP; ++i) pairs += "[[\"k\",";
    pairs += "\"v\"" + std::string(2 * DEEP, ']');
    for (const std::string& deep : {objects, pairs, std::string(DEEP, '['), std::string(DEEP, '[') + std::string(DEEP, ']')}) {
        try {
            kv::from_json(deep);
            ADD_FAILURE() << "accepted " << deep.substr(0, 20);
        } catch (const kestrune::Error& error) {
            EXPECT_EQ(std::string(error.what()), "The JSON does not describe KeyValues: blocks nest deeper than 128 levels.")
                << deep.substr(0, 20);
        }
    }
    // As deep as a tree may be, in the list form: still read.
    std::string deepest;
    for (int i = 0; i < kv::MAX_DEPTH; ++i) deepest += "[[\"k\",";
    deepest += "\"v\"" + std::string(2 * kv::MAX_DEPTH, ']');
    EXPECT_NO_THROW(kv::from_json(deepest));
}

// A text file streamed to JSON gives the bytes of its tree's JSON, in however many pieces,
// and a file the reader refuses is refused with the same words before anything is written.
TEST(KeyValuesJson, StreamingATextFileGivesItsTreesJson) {
    std::string big = "\"UserLocalConfigStore\"\n{\n\t\"apps\"\n\t{\n";
    for (int i = 0; i < 40000; ++i) {
        big += "\t\t\"" + std::to_string(i) + "\"\n\t\t{\n\t\t\t\"LaunchOptions\"\t\t\"gamemoderun %command%\"\n";
        if (i % 1000 == 0) big += "\t\t\t\"LaunchOptions\"\t\t\"again\"\n";
        big += "\t\t}\n";
    }
    big += "\t}\n}\n";
    const std::vector<std::string> files = {
        "",
        "\"a\" \"1\"",
        "\"a\" {}",
        "\"a\" { \"b\" {} \"c\" \"x\" }",
        "\"a\" \"1\" \"a\" \"2\"",
        "\"t\" { \"x\" \"1\" \"x\" { \"y\" \"2\" \"y\" {} } \"z\" \"3\" }",
        "\xEF\xBB\xBF// comment\n#include \"other.vdf\"\nkey [$WIN32] { inner \"v\" [$LINUX] }\n",
        "\"k\" \"tab\\there \\\"q\\\" \\x \xC3\xA9 \xFF\"",
        "\"keys\" { \"1\" \"a\" \"2\" \"b\" \"3\" \"c\" \"4\" \"d\" \"5\" \"e\" \"6\" \"f\" \"7\" \"g\" \"8\" \"h\" \"9\" \"i\" "
        "\"10\" \"j\" \"11\" \"k\" \"12\" \"l\" \"13\" \"m\" \"14\" \"n\" \"3\" \"again\" }",
        big,
    };
    for (const auto& file : files) {
        std::string streamed;
        std::size_t pieces = 0;
        kv::text_to_json(file, [&](std::string_view piece) {
            streamed += piece;
            ++pieces;
        });
        EXPECT_EQ(streamed, written(kv::read_text(file))) << file.substr(0, 80);
        if (streamed.size() > (2u << 20)) {
            EXPECT_GT(pieces, 1u);
        }
    }
    const std::vector<std::string> broken = {"\"a\" {", "}", "\"a\" \"b", "{ \"a\" }", "\"a\"", "#base {}"};
    for (const auto& file : broken) {
        std::string expected;
        try {
            kv::read_text(file);
        } catch (const kv::ReadError& error) {
            expected = error.what();
        }
        ASSERT_FALSE(expected.empty()) << file;
        std::string streamed;
        try {
            kv::text_to_json(file, [&](std::string_view piece) { streamed += piece; });
            ADD_FAILURE() << file << " was accepted";
        } catch (const kv::ReadError& error) {
            EXPECT_EQ(error.what(), expected) << file;
        }
        EXPECT_EQ(streamed, "") << file;
    }
}

}  // namespace test_keyvalues_json
