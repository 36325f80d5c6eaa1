/*
 * Checks the KeyValues tree and its text and binary forms, from parsing through to writing back.
 * Most tests build an expected tree with block() and compare it whole with what the reader
 * returns, so entry order, duplicate keys and value types all count. Round trips run in both
 * directions: a tree to text and back, and a file in Steam's layout to a tree and back to the same
 * bytes. Damaged input is checked by its exact error message, including the line for text and the
 * byte offset for binary data.
 */
#include "kestrune/steam/keyvalues.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace test_keyvalues {

namespace kv = kestrune::steam::keyvalues;
using namespace std::string_literals;

namespace {

// Builds a block from (key, value) pairs, in order.
kv::Block block(std::initializer_list<std::pair<std::string, kv::Value>> entries) {
    // append() does not merge equal keys, so an expected tree can hold the same key several times.
    kv::Block out;
    for (const auto& [key, value] : entries) out.append(key, value);
    return out;
}

// Follows the keys downwards and returns a reference into tree. At least one key is needed, each
// key before the last must name a block and the last must name text. After the last key node may
// be null, which is harmless because it is not used again. A missing key throws, which fails the
// test with the key's name.
const std::string& text_at(const kv::Block& tree, std::initializer_list<std::string_view> keys) {
    const kv::Block* node = &tree;
    const kv::Value* value = nullptr;
    for (const auto key : keys) {
        value = node->find(key);
        if (!value) throw std::runtime_error("missing " + std::string(key));
        node = value->as_block();
    }
    return *value->as_text();
}

}  // namespace

// ---- Tree ------------------------------------------------------------------------------------

TEST(KeyValuesTree, SetReplacesInPlaceAndAppendsNewKeysAtTheEnd) {
    // Replacing "a" keeps it in first place and the new "c" goes last, so rewriting a file does
    // not shuffle its entries.
    kv::Block tree = block({{"a", "1"}, {"b", "2"}});
    tree.set("a", "one");
    tree.set("c", "3");
    EXPECT_EQ(tree, block({{"a", "one"}, {"b", "2"}, {"c", "3"}}));
    // erase() returns how many entries it removed.
    EXPECT_EQ(tree.erase("b"), 1u);
    EXPECT_EQ(tree.find("b"), nullptr);
    EXPECT_EQ(*tree.find("c")->as_text(), "3");
}

// ---- Text reader ---------------------------------------------------------------------------

TEST(KeyValuesText, ReadsNestedBlocksKeepingOrderAndCase) {
    const auto tree = kv::read_text(
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/u/.local/share/Steam\"\n"
        "\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"12345\"\n\t\t}\n\t}\n\t\"Zeta\"\t\"z\"\n\t\"alpha\"\t\"a\"\n}\n");
    ASSERT_EQ(tree.size(), 1u);
    const kv::Block& folders = *tree.find("libraryfolders")->as_block();
    ASSERT_EQ(folders.size(), 3u);
    // The order is that of the file: sorting would put "alpha" ahead of "Zeta" if letter case were
    // ignored.
    EXPECT_EQ(folders.entries[0].key, "0");
    EXPECT_EQ(folders.entries[1].key, "Zeta");
    EXPECT_EQ(folders.entries[2].key, "alpha");
    EXPECT_EQ(text_at(tree, {"libraryfolders", "0", "path"}), "/home/u/.local/share/Steam");
    EXPECT_EQ(text_at(tree, {"libraryfolders", "0", "apps", "228980"}), "12345");
}

TEST(KeyValuesText, ReadsWhatRealFilesHold) {
    struct Case {
        const char* name;
        std::string input;
        kv::Block expected;
    };
    // Unknown escapes such as \G keep their backslash, so Windows paths survive. Conditions in
    // square brackets are skipped, not evaluated: the entries marked for WIN32, LINUX and not X360
    // are all kept. Include lines are dropped without adding anything to the tree, and bytes that
    // are not valid UTF-8 pass through unchanged.
    const Case cases[] = {
        {"escapes", R"("k" "a \"q\" b\\c\nd\te")", block({{"k", "a \"q\" b\\c\nd\te"}})},
        {"unknown escape kept", R"("k" "C:\Games\x")", block({{"k", "C:\\Games\\x"}})},
        {"comments", "// top\n\"a\" // after key\n{ // open\n\"b\" \"1\" // c\n}\n// end",
         block({{"a", block({{"b", "1"}})}})},
        {"slashes inside quotes are text", R"("url" "https://example.org//x")", block({{"url", "https://example.org//x"}})},
        {"unquoted tokens", "AppState\n{\n appid 220\n name \"Half-Life 2\"\n}", block({{"AppState", block({{"appid", "220"}, {"name", "Half-Life 2"}})}})},
        {"tokens without blanks", R"("a"{"b""c"}"d""e")", block({{"a", block({{"b", "c"}})}, {"d", "e"}})},
        {"conditions", "\"a\" \"1\" [$WIN32 || $OSX]\n\"b\" [$LINUX] { \"c\" \"2\" [!$X360] }\n\"d\" \"3\"",
         block({{"a", "1"}, {"b", block({{"c", "2"}})}, {"d", "3"}})},
        {"include lines", "#include \"base.vdf\"\n#base other.vdf\n\"a\" \"1\"", block({{"a", "1"}})},
        {"duplicate keys kept in order", R"("a" "1" "b" "2" "a" "3")", block({{"a", "1"}, {"b", "2"}, {"a", "3"}})},
        {"empty text and empty key", R"("" "" "e" {})", block({{"", ""}, {"e", kv::Block{}}})},
        {"quoted brace is text", R"("a" "{" "b" "}")", block({{"a", "{"}, {"b", "}"}})},
        {"windows line ends", "\"a\"\r\n{\r\n\t\"b\"\t\t\"1\"\r\n}\r\n", block({{"a", block({{"b", "1"}})}})},
        {"byte order mark", "\xEF\xBB\xBF\"a\" \"1\"", block({{"a", "1"}})},
        {"numbers stay text", R"("StateFlags" "4" "neg" "-1")", block({{"StateFlags", "4"}, {"neg", "-1"}})},
        // Bytes that are not UTF-8 (Latin-1 from another tool, say) are kept as they are.
        {"invalid UTF-8 kept", "\"n\xE9\" \"caf\xE9 \xF0\x9F\x8E\xAE \xC3\"", block({{"n\xE9", "caf\xE9 \xF0\x9F\x8E\xAE \xC3"}})},
        {"surrogate and overlong kept", "\"n\" \"\xED\xA0\x80|\xC0\xAF\"", block({{"n", "\xED\xA0\x80|\xC0\xAF"}})},
        {"empty file", "", kv::Block{}},
        {"only comments and blanks", "  // nothing\n\t\n", kv::Block{}},
        {"raw newline inside quotes", "\"a\" \"line1\nline2\"", block({{"a", "line1\nline2"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::read_text(c.input), c.expected);
    }
}

TEST(KeyValuesText, MalformedInputIsAReadErrorWithAUsefulLine) {
    struct Case {
        const char* name;
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"unterminated quote", "\"a\"\n{\n\"b\" \"never closed\n}\n", "line 3: quoted text is not closed"},
        {"backslash at the very end", "\"a\" \"x\\", "line 1: quoted text is not closed"},
        {"missing closing brace", "\"a\"\n{\n\"b\" \"1\"\n", "line 4: the file ends before the block opened on line 2 is closed"},
        {"truncated inside nested block", "\"a\" { \"b\" { \"c\" \"1\"", "line 1: the file ends before the block opened on line 1 is closed"},
        {"stray closing brace", "\"a\" \"1\"\n}\n", "line 2: '}' without a block to close"},
        {"brace without key", "{ \"a\" \"1\" }", "line 1: '{' without a key"},
        {"key without value at end", "\"a\" \"1\"\n\"b\"", "line 2: the key \"b\" has no value"},
        {"key without value before brace", "\"a\" { \"b\" }", "line 1: the key \"b\" has no value"},
        {"include without file", "#include", "line 1: #include without a file name"},
        {"too deep", std::string(200, '{'), "line 1: '{' without a key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            kv::read_text(c.input);
            // Reached only if the reader accepts the input. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const kv::ReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(KeyValuesText, NestingHasALimit) {
    std::string deep;
    // Exactly MAX_DEPTH blocks are opened and then closed, which is the deepest input still
    // accepted.
    for (int i = 0; i < kv::MAX_DEPTH; ++i) deep += "\"k\" { ";
    deep += std::string(kv::MAX_DEPTH, '}');
    EXPECT_NO_THROW(kv::read_text(deep));

    std::string too_deep;
    // No block is closed here, yet the error must be about depth: the reader has to stop at the
    // limit instead of descending 100000 levels and then complaining about the end of the file.
    for (int i = 0; i < 100000; ++i) too_deep += "\"k\"{";
    try {
        kv::read_text(too_deep);
        ADD_FAILURE() << "no error";
    } catch (const kv::ReadError& error) {
        EXPECT_EQ(std::string(error.what()), "line 1: blocks nest deeper than 128 levels");
    }
}

TEST(KeyValuesText, DenseEntriesAroundNestedBlocksAreAllKept) {
    // Short unquoted entries outgrow the reader's first guess at its entry stack while a
    // nested block is open.
    std::string text = "outer {";
    // Each entry takes only a few characters, so there are far more entries than the length of the
    // text might suggest.
    for (int i = 0; i < 3000; ++i) text += " a" + std::to_string(i) + " 1";
    text += " inner {";
    // All 3000 entries share the key "b" and differ only in value, so they also show that
    // duplicates are not merged.
    for (int i = 0; i < 3000; ++i) text += " b " + std::to_string(i);
    text += " } z 2 }";
    const auto tree = kv::read_text(text);
    const kv::Block& outer = *tree.find("outer")->as_block();
    // 3000 short entries, the nested block and "z" make 3002. Those read before the nested block
    // must still be there after it closes.
    ASSERT_EQ(outer.size(), 3002u);
    EXPECT_EQ(outer.entries[2999].key, "a2999");
    const kv::Block& inner = *outer.find("inner")->as_block();
    ASSERT_EQ(inner.size(), 3000u);
    EXPECT_EQ(*inner.entries[2999].value.as_text(), "2999");
    EXPECT_EQ(*outer.find("z")->as_text(), "2");
}

// ---- Text writer -----------------------------------------------------------------------------

TEST(KeyValuesText, WritesSteamsLayout) {
    const kv::Block tree = block({{"UserLocalConfigStore",
                                   block({{"apps", block({{"10", block({{"LaunchOptions", "A=\"b c\" %command%"}})}})},
                                          {"path", "C:\\Steam"},
                                          {"empty", kv::Block{}}})}});
    // Each level adds one tab, two tabs separate key and value, and braces stand on lines of their
    // own, even around an empty block. Quotes and backslashes in values are escaped.
    EXPECT_EQ(kv::write_text(tree),
              "\"UserLocalConfigStore\"\n"
              "{\n"
              "\t\"apps\"\n"
              "\t{\n"
              "\t\t\"10\"\n"
              "\t\t{\n"
              "\t\t\t\"LaunchOptions\"\t\t\"A=\\\"b c\\\" %command%\"\n"
              "\t\t}\n"
              "\t}\n"
              "\t\"path\"\t\t\"C:\\\\Steam\"\n"
              "\t\"empty\"\n"
              "\t{\n"
              "\t}\n"
              "}\n");
}

TEST(KeyValuesText, WrittenTreesReadBackIdentical) {
    // The "controls" value holds a real newline and also a backslash followed by n. The writer has
    // to escape the backslash, or the second would read back as a newline. "b" and "B" stay
    // separate keys, and the repeated "b" keeps its place.
    const kv::Block tree = block({
        {"LaunchOptions", "PROTON_LOG=1 WINEDLLOVERRIDES=\"dxgi=n,b\" %command% -x \"a\\\"b\""},
        {"Mixed", block({{"b", "1"}, {"B", "2"}, {"b", "3"}})},
        {"controls", "tab\there\nnewline\r\x01 \\n literal"},
        {"unicode", "Ærø — ゲーム"},
        {"", ""},
    });
    EXPECT_EQ(kv::read_text(kv::write_text(tree)), tree);
}

TEST(KeyValuesText, SteamFormattedFileRewritesByteIdentical) {
    const std::string file =
        "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
        "\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n\t\t\t\t\t\"0\"\n\t\t\t\t\t{\n"
        "\t\t\t\t\t\t\"name\"\t\t\"proton_experimental\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n"
        "\t\t\t\t\t\t\"priority\"\t\t\"75\"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
    // This holds because the file is already in the writer's layout. Comments and conditions are
    // not kept in the tree, so a file that has them would not come back unchanged.
    EXPECT_EQ(kv::write_text(kv::read_text(file)), file);
}

TEST(KeyValuesText, BinaryValuesAreWrittenAsNumbers) {
    // The bits 0x3FC00000 are the float 1.5. The int64 value sits in an unsigned field, so -7 is
    // stored as its two's complement and must be written with its sign. Text has no value types,
    // so these numbers would read back as text.
    const kv::Block tree = block({{"appid", std::int32_t{-5}}, {"f", kv::Raw{kv::TYPE_FLOAT, 0x3FC00000}},
                                  {"u", kv::Raw{kv::TYPE_UINT64, 18446744073709551615ULL}},
                                  {"i", kv::Raw{kv::TYPE_INT64, static_cast<std::uint64_t>(-7LL)}}});
    EXPECT_EQ(kv::write_text(tree), "\"appid\"\t\t\"-5\"\n\"f\"\t\t\"1.5\"\n\"u\"\t\t\"18446744073709551615\"\n\"i\"\t\t\"-7\"\n");
}

// ---- Binary ----------------------------------------------------------------------------------

namespace {

// One shortcut as Steam writes it, with a negative appid and a float we do not interpret.
const std::string SHORTCUTS =
    "\x00shortcuts\x00"
    "\x00" "0\x00"
    "\x02" "appid\x00" "\x9c\xff\xff\xff"
    "\x01" "AppName\x00" "Game \xff name\x00"
    "\x01" "Exe\x00" "\"/usr/bin/game\"\x00"
    "\x02" "IsHidden\x00" "\x00\x00\x00\x00"
    "\x03" "Scale\x00" "\x00\x00\x80\x3f"
    "\x07" "Big\x00" "\x01\x02\x03\x04\x05\x06\x07\x08"
    "\x00" "tags\x00" "\x01" "0\x00" "favorite\x00" "\x08"
    "\x08"
    "\x08"
    "\x08"s;

}  // namespace

TEST(KeyValuesBinary, ReadsTypedValues) {
    // A type byte comes before each key: 00 opens a block, 01 is text, 02 a 32-bit integer, 03 a
    // float, 07 an unsigned 64-bit integer, and 08 ends a block. Integers are little-endian, so 9c
    // ff ff ff is 0xFFFFFF9C, or -100.
    const auto tree = kv::read_binary(SHORTCUTS);
    const kv::Block& entry = *tree.find("shortcuts")->as_block()->find("0")->as_block();
    ASSERT_EQ(entry.size(), 7u);
    EXPECT_EQ(*entry.find("appid")->as_int(), -100);
    EXPECT_EQ(*entry.find("AppName")->as_text(), "Game \xff name");  // bytes kept as stored
    EXPECT_EQ(*entry.find("IsHidden")->as_int(), 0);
    // Floats and 64-bit integers are kept as a type and raw bits. Converting them could change the
    // bytes on the way back.
    EXPECT_EQ(*entry.find("Scale")->as_raw(), (kv::Raw{kv::TYPE_FLOAT, 0x3F800000}));
    // The lowest byte comes first, so the stored 01 to 08 read as 0x0807060504030201.
    EXPECT_EQ(*entry.find("Big")->as_raw(), (kv::Raw{kv::TYPE_UINT64, 0x0807060504030201ULL}));
    EXPECT_EQ(*entry.find("tags")->as_block()->find("0")->as_text(), "favorite");
}

TEST(KeyValuesBinary, RewriteIsByteIdentical) {
    // Equality here covers the type bytes, the entry order, the byte in the name that is not
    // UTF-8, and the four end markers for tags, the entry, shortcuts and the root.
    EXPECT_EQ(kv::write_binary(kv::read_binary(SHORTCUTS)), SHORTCUTS);
}

TEST(KeyValuesBinary, NegativeIntegerIsWrittenAsTheSameFourBytes) {
    const kv::Block tree = block({{"appid", std::int32_t{-1}}, {"min", std::int32_t{INT32_MIN}}});
    // The literals are split because a hex escape takes in all hex digits that follow it:
    // "\x02appid" would begin with the escape \x02a. The s suffix keeps the embedded NUL bytes,
    // and the final 08 closes the root.
    EXPECT_EQ(kv::write_binary(tree), "\x02" "appid\x00" "\xff\xff\xff\xff" "\x02" "min\x00" "\x00\x00\x00\x80" "\x08"s);
    EXPECT_EQ(kv::read_binary(kv::write_binary(tree)), tree);
}

TEST(KeyValuesBinary, EmptyFileIsAnEmptyTreeAndTrailingBytesAreIgnored) {
    // No bytes at all are accepted as an empty tree, although data that has begun must finish with
    // its end marker.
    EXPECT_TRUE(kv::read_binary("").empty());
    // Reading stops at the root's end marker, so "junk" is never looked at.
    EXPECT_EQ(kv::read_binary("\x01" "a\x00" "b\x00" "\x08" "junk"s), block({{"a", "b"}}));
}

TEST(KeyValuesBinary, MalformedInputIsAReadError) {
    struct Case {
        const char* name;
        std::string input;
        std::string message;
    };
    std::string too_deep;
    // Each opening takes three bytes: the type, the key "k" and its NUL. 128 levels fill 384
    // bytes, so the block that goes too deep starts at offset 384, which is the offset in the
    // message.
    for (int i = 0; i < 1000; ++i) too_deep += "\x00k\x00"s;
    // The offset marks the start of the part that could not be read. For the short integer it is
    // 3, past the type byte, "a" and its NUL; for an unknown type it is the type byte itself. A
    // missing end marker is reported at the end of the data, as with offset 5 for five bytes.
    const Case cases[] = {
        {"no end marker", "\x01" "a\x00" "b\x00"s, "offset 5: the data ends before the end marker of a block"},
        {"truncated nested block", "\x00" "s\x00" "\x00" "0\x00" "\x08"s, "offset 7: the data ends before the end marker of a block"},
        {"key without terminator", "\x01" "abc"s, "offset 1: the data ends inside a key"},
        {"text without terminator", "\x01" "a\x00" "bcdef"s, "offset 3: the data ends inside a text value"},
        {"short integer", "\x02" "a\x00" "\x01\x02"s, "offset 3: the data ends inside the value of \"a\""},
        {"short uint64", "\x07" "a\x00" "\x01\x02\x03\x04"s, "offset 3: the data ends inside the value of \"a\""},
        {"unknown type", "\x05" "a\x00" "x\x00\x00\x08"s, "offset 0: unknown value type 0x05"},
        {"too deep", too_deep, "offset 384: blocks nest deeper than 128 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            kv::read_binary(c.input);
            ADD_FAILURE() << "no error";
        } catch (const kv::ReadError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(KeyValuesBinary, NulInsideTextCannotBeWritten) {
    // Keys and text end at the first NUL in the binary form, so "x\0y" would read back as "x" and
    // the rest would be taken for the next entry. The writer refuses such a value, and such a key
    // as well.
    EXPECT_THROW(kv::write_binary(block({{"a", "x\0y"s}})), kestrune::Error);
    EXPECT_THROW(kv::write_binary(block({{"a\0b"s, "x"}})), kestrune::Error);
}

// ---- Files -----------------------------------------------------------------------------------

TEST(KeyValuesFiles, UnreadableFileIsAReadError) {
    testing_support::TempDir dir;
    // A missing file is an error at this level, for both forms, and not an empty tree. Callers
    // that want a missing file to mean no entries have to handle that themselves.
    EXPECT_THROW(kv::load_text(dir / "missing.vdf"), kv::ReadError);
    EXPECT_THROW(kv::load_binary(dir / "missing.vdf"), kv::ReadError);
    testing_support::write_file(dir / "a.vdf", "\"a\" \"1\"");
    EXPECT_EQ(kv::load_text(dir / "a.vdf"), block({{"a", "1"}}));
}

}  // namespace test_keyvalues
