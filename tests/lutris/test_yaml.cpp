// The YAML text written into Lutris's files must load in Lutris's own reader (PyYAML,
// YAML 1.1) to the same document as before. These tests load both texts with PyYAML.
#include "kestrune/lutris/lutris.h"
#include "kestrune/lutris/yaml.h"
#include "kestrune/base/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace test_yaml {

namespace lutris = kestrune::lutris;
namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";

bool have_pyyaml() {
    static const bool ok = kestrune::base::process::run({PYTHON, "-c", "import yaml"}, std::chrono::seconds(20)).ok();
    return ok;
}

// The documents PyYAML loads from files, one line of JSON each, with types spelled out.
std::vector<std::string> pyyaml_views(const std::vector<fs::path>& files) {
    const char* script =
        "import sys, yaml, json\n"
        "def conv(v):\n"
        "    if isinstance(v, dict): return {'map': [[conv(k), conv(x)] for k, x in v.items()]}\n"
        "    if isinstance(v, list): return {'seq': [conv(x) for x in v]}\n"
        "    return {type(v).__name__: str(v)}\n"
        "for name in sys.argv[1:]:\n"
        "    try:\n"
        "        with open(name, encoding='utf-8') as f: print(json.dumps(conv(yaml.safe_load(f))))\n"
        "    except Exception as e: print('error: ' + str(e).replace(chr(10), ' '))\n";
    std::vector<std::string> argv = {PYTHON, "-c", script};
    for (const auto& f : files) argv.push_back(f.string());
    const auto result = kestrune::base::process::run(argv, std::chrono::seconds(30));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < result.out.size()) {
        const auto end = result.out.find('\n', start);
        lines.push_back(result.out.substr(start, end - start));
        start = end == std::string::npos ? result.out.size() : end + 1;
    }
    lines.resize(files.size(), "error: " + result.err);
    return lines;
}

std::string pyyaml_view(const fs::path& file) { return pyyaml_views({file}).front() + "\n"; }

std::string emit_file(const fs::path& file) {
    const auto loaded = lutris::load_yaml_file(file, true);
    EXPECT_TRUE(loaded.writable) << file;
    return lutris::emit_block(loaded.doc);
}

}  // namespace

TEST(LutrisYaml, RewrittenFilesLoadToTheSameDocumentInPyYaml) {
    if (!have_pyyaml()) GTEST_SKIP() << "python3-yaml is not installed";
    const char* documents[] = {
        // A game file as Lutris writes it.
        "game:\n  args: --launcher-skip -dx11\n  exe: /home/u/Games/w3/bin/x64/witcher3.exe\n"
        "  prefix: /home/u/Games/w3\ngame_slug: the-witcher-3\nname: The Witcher 3\nrequires: null\n"
        "script: {}\nslug: the-witcher-3-1700000000\nsystem:\n  env:\n    DXVK_ASYNC: '1'\n"
        "    __GL_SHADER_DISK_CACHE: 1\n  gamescope: true\n  gamescope_fps_limiter: '60'\n"
        "wine:\n  version: lutris-GE-Proton8-26-x86_64\nyear: 2015\n",
        // Text that other types would swallow, kept as text by its quotes.
        "a: 'yes'\nb: 'on'\nc: '~'\nd: 'null'\ne: '1.5'\nf: '010'\ng: '0x1F'\nh: '2024-01-01'\ni: '='\n"
        "j: '<<'\nk: ''\nl: '08'\nm: '1:30'\nn: '.inf'\no: 'True'\np: '-1'\nq: '1_000'\n",
        // Plain scalars of every type stay what they were.
        "a: yes\nb: off\nc: ~\nd: 010\ne: 0x1F\nf: 1.5\ng: 2024-01-01\nh: 1:30\ni: .NaN\nk:\nl: 08\n",
        // Indicators, blanks and quotes inside text.
        "a: ': x'\nb: '# x'\nc: '- x'\nd: '-'\ne: 'a: b'\nf: 'a #b'\ng: 'ends:'\nh: ' lead'\ni: 'trail '\n"
        "j: \"it's\"\nk: 'say \"hi\"'\nl: '@home'\nm: '`cmd`'\nn: '%x'\no: '!x'\np: '&x'\nq: '*x'\n"
        "r: '{a}'\ns: '[a]'\nt: '|x'\nu: '>x'\nv: '?x'\nw: '---'\nx: '...'\ny: a, b [c] {d}\nz: -dx11\n",
        // Escapes, line breaks and text beyond ASCII.
        "a: \"tab\\there\"\nb: \"two\\nlines\"\nc: \"ctl\\x01\"\nd: \"sep\\u2028x\"\ne: café\nf: \"\\U0001F600\"\n"
        "g: \"nel\\x85x\\L\\P\"\nh: \"del\\x7F\"\ni: \"\\r\"\nj: \"back\\\\slash\"\nk: \"\\uFFFE\"\n",
        // Keys needing quotes, nested collections, empty ones.
        "'yes': 1\n'1': 2\n\"a b\": 3\nlist:\n- 1\n- - x\n  - y\n- k: v\n  k2: [1, 2]\n- {}\n- []\n"
        "nested:\n  deeper:\n    deepest: {a: 1}\n  flow: [a, {b: c}]\nempty_map: {}\nempty_list: []\n",
        // Explicit tags.
        "a: !!str 5\nb: !!int '7'\nc: !!float '1'\n",
        // Folded plain text and block scalars.
        "a: one\n  two\nb: |\n  line 1\n  line 2\nc: >\n  folded\n  text\n",
    };
    TempDir tmp;
    std::vector<fs::path> originals, rewrites;
    std::vector<std::string> texts;
    for (const char* doc : documents) {
        const std::string index = std::to_string(originals.size());
        originals.push_back(write_file(tmp / ("in" + index + ".yml"), doc));
        texts.push_back(emit_file(originals.back()));
        rewrites.push_back(write_file(tmp / ("out" + index + ".yml"), texts.back()));
        EXPECT_EQ(emit_file(rewrites.back()), texts.back()) << "a second rewrite changes nothing";
    }
    std::vector<fs::path> all = originals;
    all.insert(all.end(), rewrites.begin(), rewrites.end());
    const auto views = pyyaml_views(all);
    for (std::size_t i = 0; i < originals.size(); ++i) {
        EXPECT_EQ(views[i].rfind("error", 0), std::string::npos) << views[i];
        EXPECT_EQ(views[originals.size() + i], views[i]) << documents[i] << "\n--- written as ---\n" << texts[i];
    }
}

TEST(LutrisYaml, NewTextAndSwitchesReadBackAsWritten) {
    if (!have_pyyaml()) GTEST_SKIP() << "python3-yaml is not installed";
    YAML::Node doc(YAML::NodeType::Map);
    const char* texts[] = {"60", "yes", "", "-F fsr", "a: b", "x\ny", "~", "1e5", "0o17", "café", "'q'"};
    int i = 0;
    for (const char* t : texts) doc["k" + std::to_string(i++)] = lutris::text_node(t);
    doc["on"] = lutris::bool_node(true);
    doc["off"] = lutris::bool_node(false);
    TempDir tmp;
    const fs::path file = write_file(tmp / "new.yml", lutris::emit_block(doc));
    std::string expected = "{\"map\": [";
    i = 0;
    for (const char* t : texts) {
        std::string escaped;
        for (const char c : std::string(t)) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        expected += "[{\"str\": \"k" + std::to_string(i++) + "\"}, {\"str\": \"" + escaped + "\"}], ";
    }
    expected += "[{\"str\": \"on\"}, {\"bool\": \"True\"}], [{\"str\": \"off\"}, {\"bool\": \"False\"}]]}\n";
    // PyYAML writes non-ASCII as \u escapes in JSON.
    const auto pos = expected.find("caf\xC3\xA9");
    expected.replace(pos, 5, "caf\\u00e9");
    EXPECT_EQ(pyyaml_view(file), expected) << lutris::emit_block(doc);
}

TEST(LutrisYaml, FilesARewriteCouldNotKeepAreNotWritable) {
    TempDir tmp;
    const struct {
        const char* text;
        bool readable;
        bool writable;
    } cases[] = {
        {"a: 1\n", true, true},
        {"", true, true},
        {"# only a comment\n", true, true},
        {"a: 1\na: 2\n", true, false},   // which one Lutris takes is not ours to guess
        {"? [a, b]\n: 1\n", true, false},  // a key that is not text
        {"- a\n", false, false},
        {"a: [\n", false, false},
        {"a: 1\n---\nb: 2\n", false, false},
        {"a: \"\\xff\"\n", true, true},
    };
    for (const auto& c : cases) {
        const fs::path file = write_file(tmp / "f.yml", c.text);
        const auto loaded = lutris::load_yaml_file(file, true);
        EXPECT_TRUE(loaded.exists);
        EXPECT_EQ(loaded.readable, c.readable) << c.text;
        EXPECT_EQ(loaded.writable, c.writable) << c.text;
        EXPECT_TRUE(loaded.doc.IsMap()) << c.text;
        // Loaded only to be read, the same file reads the same and is never writable.
        const auto read_only = lutris::load_yaml_file(file);
        EXPECT_EQ(read_only.readable, c.readable) << c.text;
        EXPECT_FALSE(read_only.writable) << c.text;
        EXPECT_EQ(lutris::to_json(read_only.doc), lutris::to_json(loaded.doc)) << c.text;
    }
    // Bytes that are not UTF-8 cannot be written back as YAML text.
    const fs::path bad = write_file(tmp / "bad.yml", "a: \"x\xff\"\n");
    EXPECT_FALSE(lutris::load_yaml_file(bad, true).writable);
    EXPECT_FALSE(lutris::load_yaml_file(tmp / "missing.yml").exists);
}

// A file read only for its data takes one parser pass instead of a full load; it must give
// exactly what the load gives, for ordinary files and for odd, broken and hostile ones.
TEST(LutrisYaml, ReadingForDataGivesWhatALoadGives) {
    TempDir tmp;
    // Mappings nested around the depth past which values are dropped, ending in text.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += std::string(2 * i, ' ') + "k:\n";
        return text + std::string(2 * levels, ' ') + "end: value\n" + std::string(2 * levels, ' ') + "list: [1, [2]]\n";
    };
    std::string wide = "list: [";
    for (int i = 0; i < 120000; ++i) wide += "1,";
    wide += "1]\n";
    const std::string texts[] = {
        "game:\n  exe: /games/a/game.exe\n  args: -windowed\nsystem:\n  env:\n    MY_VAR: '1'\nwine:\n  version: lutris-GE-Proton8-26-x86_64\n",
        "",
        "# only a comment\n",
        "~\n",
        "just text\n",
        "- a\n- b\n",
        "a: 1\nb: yes\nc: off\nd: ~\ne: 0x1F\nf: 1.5\ng: .inf\nh: '12'\ni: !!str 12\nj: 2001-12-14\nk:\nl: null\n",
        "a: 1\na: 2\nb: 3\n",
        "? [x, y]\n: complex key\nplain: kept\n",
        "? {k: v}\n: dropped\n",
        ": no key\nb: 2\n",
        "list:\n  - 1\n  - [2, 3]\n  - {x: y}\n  -\n",
        "&anchor a: 1\nb: &v [1, 2]\nc: *v\n",
        "a: &x {b: 1}\nc: *x\n",
        "---\na: 1\n---\nb: 2\n",
        "a: 1\n...\n",
        "a: 1\n...\n---\nb: 2\n",
        "{a: 1}\n{b: 2}\n",
        "[1]\n[2]\n",
        "a: 1\n,\n",
        "a: [1, 2\n",
        "a: 'unclosed\n",
        "a: 1\n*missing\n",
        "\xEF\xBB\xBF" "a: with a byte order mark\n",
        "a: \"\\u00e9t\\u00e9\"\nb: caf\xC3\xA9\n",
        "%YAML 1.1\n---\na: 1\n",
        "!!map {a: 1}\n",
        "a: !custom 5\nb: !!int '7'\n",
        nested(62),
        nested(63),
        nested(64),
        nested(65),
        wide,
    };
    int index = 0;
    for (const auto& text : texts) {
        const fs::path file = write_file(tmp / ("case" + std::to_string(index++) + ".yml"), text);
        const lutris::YamlFile loaded = lutris::load_yaml_file(file);
        lutris::Json expected = loaded.readable ? lutris::to_json(loaded.doc) : lutris::Json::object();
        if (!expected.is_object()) expected = lutris::Json::object();
        EXPECT_EQ(lutris::read_data(file), expected) << text.substr(0, 60);
    }
    EXPECT_EQ(lutris::read_data(tmp / "missing.yml"), lutris::Json::object());
}

// Plain scalars tens of thousands of characters long, in every form a number or a date can
// start with, are classified in one pass: a backtracking pattern overflowed the stack on them.
TEST(LutrisYaml, LongPlainScalarsAreReadWithoutRecursion) {
    TempDir tmp;
    const std::string digits(26000, '7');
    const std::vector<std::pair<std::string, lutris::Json>> cases = {
        {digits, digits},                                   // an integer too large: kept as text
        {"0x" + std::string(30000, 'f'), "0x" + std::string(30000, 'f')},
        {"1" + std::string(30000, '_') + "2", 12},
        {"1." + std::string(30000, '5'), 1.5555555555555556},
        {"1" + std::string(30000, '0') + ":30", "1" + std::string(30000, '0') + ":30"},
        {"2001-12-14 " + std::string(30000, ' ') + "21:59:43", "2001-12-14 " + std::string(30000, ' ') + "21:59:43"},
        {std::string(30000, '.'), std::string(30000, '.')},
        {"-" + std::string(30000, '9') + "x", "-" + std::string(30000, '9') + "x"},
    };
    for (const auto& [scalar, expected] : cases) {
        const fs::path file = write_file(tmp / "game.yml", "game:\n  args: " + scalar + "\n");
        const lutris::Json data = lutris::read_data(file);
        ASSERT_TRUE(data.contains("game")) << scalar.substr(0, 20);
        EXPECT_EQ(data["game"]["args"], expected) << scalar.substr(0, 20);
    }
}

}  // namespace test_yaml
