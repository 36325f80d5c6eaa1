#include "kestrune/base/error.h"
#include "kestrune/service/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <csignal>
#include <sys/resource.h>

namespace test_settings {

using kestrune::service::settings::FeatureChoice;
using kestrune::service::settings::FeatureChoices;
using kestrune::service::settings::Settings;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using Json = nlohmann::ordered_json;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Compared as a sequence, so the order counts as well as the values. The s suffix makes each text
// choice a std::string instead of a pointer to characters.
const FeatureChoices DEFAULT_CHOICES = {{"frame_limit", "off"s}, {"overlay", "off"s}, {"sharpening", "off"s},
                                        {"low_latency", false},  {"upscaler", false}, {"gpu", "auto"s}};

// The file as another process reads it.
Json file_json(const fs::path& file) { return Json::parse(read_file(file)); }

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// A folder that does not exist throws.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Files this process writes may not grow beyond `bytes` while the object lives; a write past
// the limit fails (instead of ending the process) the way a full disk would.
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard limit stays as copied from old_, because an ordinary
    // process could not raise it again afterwards.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // SIGXFSZ ends the process by default. Once it is ignored, a write past the limit returns
        // an error that the code under test can handle.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    // Lifts the limit before the old signal handler comes back, so no write can hit the small
    // limit while the signal is deadly again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // A copy would put the old limit back when it dies, while the original is still meant to hold
    // it down.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace

TEST(Settings, MissingFileGivesDefaults) {
    TempDir tmp;
    Settings s(tmp / "settings.json");
    EXPECT_TRUE(s.simple_mode());
    EXPECT_TRUE(s.update_checks());
    EXPECT_TRUE(s.global_excluded().empty());
    EXPECT_TRUE(s.injected_for("570").empty());
    EXPECT_TRUE(s.tuned().empty());
    // These three are empty until something sets them, so the checks ask whether a value is
    // present, not what it is.
    EXPECT_FALSE(s.update_last_check());
    EXPECT_FALSE(s.update_skipped());
    EXPECT_FALSE(s.global_applied());
    EXPECT_EQ(s.global_choice("frame_limit"), FeatureChoice("off"s));
    EXPECT_EQ(s.global_choice("gpu"), FeatureChoice("auto"s));
    EXPECT_EQ(s.global_choices(), DEFAULT_CHOICES);

    // Saved as it was loaded: the defaults, in this order, and nothing else.
    s.save();
    const Json saved = file_json(tmp / "settings.json");
    // Json is the ordered variant, so items() yields the keys as they stand in the file. Keys that
    // hold no value yet, such as tuned or update_skipped, must be absent.
    std::vector<std::string> keys;
    for (const auto& [key, value] : saved.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"simple_mode", "global", "global_excluded", "injected", "update_checks"}));
    EXPECT_EQ(saved["global_excluded"], Json::array());
    EXPECT_EQ(saved["injected"], Json::object());
    EXPECT_EQ(saved["update_checks"], true);
}

TEST(Settings, StoredChoicesOverlayTheDefaults) {
    TempDir tmp;
    write_file(tmp / "settings.json", R"({"global": {"frame_limit": "60", "future": 1}, "update_skipped": "2.0"})");
    Settings s(tmp / "settings.json");
    // The stored "60" replaces the default in its own place, index 0, and the unknown key follows
    // the known ones.
    FeatureChoices expected = DEFAULT_CHOICES;
    expected[0].second = "60"s;
    expected.emplace_back("future", "1"s);  // a feature of a newer version, read as text
    EXPECT_EQ(s.global_choices(), expected);
    EXPECT_EQ(s.global_choice("future"), FeatureChoice("1"s));
    EXPECT_EQ(s.update_skipped(), "2.0");

    // Saving keeps what this version does not know exactly as it was.
    s.save();
    const Json saved = file_json(tmp / "settings.json");
    // The store reports future as the text "1", yet the file must still hold the number 1. Ordered
    // objects also compare by key position, so this fixes the order too.
    EXPECT_EQ(saved["global"], Json::parse(R"({"frame_limit": "60", "overlay": "off", "sharpening": "off", "low_latency": false,
                                               "upscaler": false, "gpu": "auto", "future": 1})"));
    EXPECT_EQ(saved["update_skipped"], "2.0");
}

// Text features turn a number into its digits, so 90 becomes "90". On/off features turn 1 into
// true and 0 into false. A stored null reads as empty text, not as the default "off".
TEST(Settings, ChoicesAreReadTheWayTheFeaturesReadThem) {
    TempDir tmp;
    write_file(tmp / "settings.json", R"({"global": {"frame_limit": 90, "low_latency": 1, "upscaler": 0, "overlay": null}})");
    const Settings s(tmp / "settings.json");
    EXPECT_EQ(s.global_choice("frame_limit"), FeatureChoice("90"s));
    EXPECT_EQ(s.global_choice("low_latency"), FeatureChoice(true));
    EXPECT_EQ(s.global_choice("upscaler"), FeatureChoice(false));
    EXPECT_EQ(s.global_choice("overlay"), FeatureChoice(""s));
}

TEST(Settings, DamagedOrForeignFilesStartFromDefaults) {
    TempDir tmp;
    // Three kinds of damage: text that does not parse, valid JSON whose top level is not an
    // object, and an object whose global part has the wrong type. None may throw from the
    // constructor.
    for (const char* content : {"{not json", "[1, 2]", R"({"global": "x"})"}) {
        write_file(tmp / "settings.json", content);
        const Settings s(tmp / "settings.json");
        EXPECT_EQ(s.global_choices(), DEFAULT_CHOICES) << content;
        EXPECT_TRUE(s.simple_mode()) << content;
    }
}

TEST(Settings, GlobalOptOutIsTextSortedAndUnique) {
    TempDir tmp;
    Settings s(tmp / "settings.json");
    // The number and the text "1091500" name the same game, so the third call must not add a
    // second entry.
    s.set_uses_global(std::int64_t{1091500}, false);
    s.set_uses_global("heroic:legendary:Fortnite", false);
    s.set_uses_global("1091500", false);
    EXPECT_EQ(s.global_excluded(), (std::vector<std::string>{"1091500", "heroic:legendary:Fortnite"}));
    // No save() came before this, so set_uses_global must have written the file itself.
    EXPECT_EQ(file_json(tmp / "settings.json")["global_excluded"], Json::parse(R"(["1091500", "heroic:legendary:Fortnite"])"));
    EXPECT_FALSE(s.uses_global("1091500"));
    s.set_uses_global("1091500", true);
    EXPECT_TRUE(s.uses_global("1091500"));
    EXPECT_EQ(Settings(tmp / "settings.json").global_excluded(), (std::vector<std::string>{"heroic:legendary:Fortnite"}));
}

TEST(Settings, NumericKeysInTheFileCountAsText) {
    TempDir tmp;
    write_file(tmp / "settings.json", R"({"global_excluded": [570, "620"]})");
    const Settings s(tmp / "settings.json");
    EXPECT_FALSE(s.uses_global("570"));
    EXPECT_FALSE(s.uses_global("620"));
    EXPECT_TRUE(s.uses_global("1091500"));
}

TEST(Settings, InjectedTokensPerGame) {
    TempDir tmp;
    Settings s(tmp / "settings.json");
    s.set_injected("570", {"MANGOHUD=1", "DXVK_CONFIG+=dxvk.maxFrameRate=60"});
    EXPECT_EQ(s.injected_for("570"), (std::vector<std::string>{"MANGOHUD=1", "DXVK_CONFIG+=dxvk.maxFrameRate=60"}));
    s.save();
    EXPECT_EQ(file_json(tmp / "settings.json")["injected"]["570"], Json({"MANGOHUD=1", "DXVK_CONFIG+=dxvk.maxFrameRate=60"}));
    // An empty list takes the game's entry out instead of storing an empty array.
    s.set_injected("570", {});
    s.save();
    EXPECT_TRUE(s.injected_for("570").empty());
    EXPECT_FALSE(file_json(tmp / "settings.json")["injected"].contains("570"));
    EXPECT_TRUE(s.injected_for("missing").empty());
}

// Recording many games at once leaves the file exactly as one setter call per record would,
// starting from a store that already holds some games.
TEST(Settings, RecordingManyGamesMatchesOneCallEach) {
    using kestrune::service::settings::GameRecord;
    const std::vector<std::vector<GameRecord>> cases = {
        {},
        {{"570", {"MANGOHUD=1"}, std::nullopt}},                                          // replaced in place
        {{"620", {}, std::nullopt}},                                                      // taken out
        {{"lutris:3", {"A=1"}, true}, {"heroic:gog:1", {}, false}},                      // new, and untuned
        {{"new", {"A=1"}, std::nullopt}, {"new", {"B=2"}, std::nullopt}},                 // the last one wins
        {{"gone", {"A=1"}, true}, {"gone", {}, false}},                                   // added, then taken out
        {{"1091500", {"X=1"}, std::nullopt}, {"570", {}, std::nullopt}, {"9", {"Y"}, true}},
        {{"b", {"B=1"}, std::nullopt}, {"a", {"A=1"}, std::nullopt}, {"b", {"B=2"}, std::nullopt}},  // first place kept
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        TempDir tmp;
        const auto start = [&](const fs::path& file) {
            Settings store(file);
            store.set_injected("1091500", {"DXVK_HUD=fps"});
            store.set_injected("570", {"VKD3D_FRAME_RATE=60", "%command%"});
            store.set_injected("620", {"MANGOHUD=1"});
            store.set_tuned("heroic:gog:1", true);
            return store;
        };
        Settings one_by_one = start(tmp / "one.json");
        for (const auto& record : cases[i]) {
            one_by_one.set_injected(record.key, record.injected);
            if (record.tuned) one_by_one.set_tuned(record.key, *record.tuned);
        }
        one_by_one.save();
        Settings at_once = start(tmp / "many.json");
        at_once.record_games(cases[i]);
        at_once.save();
        EXPECT_EQ(read_file(tmp / "many.json"), read_file(tmp / "one.json")) << "case " << i;
    }
}

// Every key written through its typed setter reads back the same in a new store, and the file
// holds it in the form earlier versions wrote.
TEST(Settings, TypedKeysRoundTripInTheSameFileFormat) {
    TempDir tmp;
    const fs::path file = tmp / "settings.json";
    Settings s(file);
    s.set_simple_mode(false);
    s.set_global_choice("frame_limit", "144"s);
    s.set_global_choice("low_latency", true);
    s.set_tuned("lutris:2", true);
    s.set_tuned("heroic:gog:1", true);
    // Tuned and then untuned, so lutris:9 must leave no trace in the list checked below.
    s.set_tuned("lutris:9", true);
    s.set_tuned("lutris:9", false);
    EXPECT_TRUE(s.global_pending());
    // Takes the current choices as the applied ones, so pending turns false until a choice differs
    // from them.
    s.mark_global_applied();
    EXPECT_FALSE(s.global_pending());
    s.save();
    // The update setters come after the save() above and still have to be in the file, so they
    // write it on their own.
    s.set_update_checks(false);
    // The half is exact in binary, so the value can be compared for equality after its trip
    // through text.
    s.set_update_last_check(1700000000.5);
    s.set_update_skipped("2.1.0");

    const Settings back(file);
    EXPECT_FALSE(back.simple_mode());
    EXPECT_EQ(back.global_choice("frame_limit"), FeatureChoice("144"s));
    EXPECT_EQ(back.global_choice("low_latency"), FeatureChoice(true));
    EXPECT_EQ(back.tuned(), (std::vector<std::string>{"heroic:gog:1", "lutris:2"}));
    EXPECT_EQ(back.global_applied(), back.global_choices());
    EXPECT_FALSE(back.global_pending());
    EXPECT_FALSE(back.update_checks());
    EXPECT_EQ(back.update_last_check(), 1700000000.5);
    EXPECT_EQ(back.update_skipped(), "2.1.0");

    const Json saved = file_json(file);
    EXPECT_EQ(saved["simple_mode"], false);
    EXPECT_EQ(saved["global"]["frame_limit"], "144");
    EXPECT_EQ(saved["global"]["low_latency"], true);
    // Sorted, although lutris:2 was set first. A braced list of plain strings makes a JSON array;
    // only a list of key and value pairs would make an object.
    EXPECT_EQ(saved["tuned"], Json({"heroic:gog:1", "lutris:2"}));
    EXPECT_EQ(saved["global_applied"], saved["global"]);
    EXPECT_EQ(saved["update_checks"], false);
    EXPECT_EQ(saved["update_last_check"], 1700000000.5);
    EXPECT_EQ(saved["update_skipped"], "2.1.0");

    s.set_update_skipped(std::nullopt);
    EXPECT_FALSE(file_json(file).contains("update_skipped"));
    // The applied choices still say "144", so going back to "off" makes the store pending again.
    s.set_global_choice("frame_limit", "off"s);
    EXPECT_TRUE(s.global_pending());
}

TEST(Settings, SaveReplacesTheFileInOneStep) {
    TempDir tmp;
    const fs::path file = tmp / "nested" / "settings.json";
    Settings s(file);
    s.set_global_choice("overlay", "fps"s);
    s.set_injected("570", {"NAME=café"});
    s.save();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(names_in(tmp / "nested"), std::vector<std::string>{"settings.json"});  // no temporary file left
    const std::string text = read_file(file);
    EXPECT_NE(text.find("\"NAME=caf\\u00e9\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"simple_mode\": true"), std::string::npos);
    EXPECT_EQ(Settings(file).global_choice("overlay"), FeatureChoice("fps"s));
    s.set_simple_mode(false);
    EXPECT_FALSE(Settings(file).simple_mode());
    // The file it replaced is kept as the last good copy.
    EXPECT_EQ(names_in(tmp / "nested"), (std::vector<std::string>{"settings.json", "settings.json.bak"}));
    EXPECT_TRUE(Settings(tmp / "nested" / "settings.json.bak").simple_mode());
}

// A file that is there but cannot be read holds the only record of what the global layer put
// into every game: it is never replaced by the defaults, a copy is kept aside once, and the
// user chooses the last good copy or the defaults.
TEST(Settings, AnUnreadableFileIsNeverSavedOver) {
    for (const char* content : {"{\"injected\": {\"570\": [\"MANGOHUD=1\"]},}", "[1, 2]", "{\"global\": {", ""}) {
        TempDir tmp;
        const fs::path file = tmp / "settings.json";
        {
            Settings good(file);
            good.set_injected("570", {"DXVK_FRAME_RATE=60"});
            good.save();
            good.set_simple_mode(false);  // a second save: the first file becomes the last good copy
        }
        write_file(file, content);
        Settings s(file);
        ASSERT_TRUE(s.unreadable()) << content;
        EXPECT_EQ(s.global_choices(), DEFAULT_CHOICES);
        s.set_global_choice("frame_limit", "off"s);
        try {
            s.save();
            ADD_FAILURE() << "saved over " << content;
        } catch (const kestrune::Error& error) {
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
        }
        EXPECT_THROW(s.set_uses_global("570", false), kestrune::Error);
        EXPECT_EQ(read_file(file), content);
        // Kept aside once, however often it is loaded.
        const Settings again(file);
        ASSERT_TRUE(again.unreadable()->kept_as);
        EXPECT_EQ(again.unreadable()->kept_as, s.unreadable()->kept_as);
        EXPECT_EQ(read_file(*again.unreadable()->kept_as), content);
        const auto names = names_in(tmp.path());
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("settings.json.unreadable-"); }), 1);
        ASSERT_EQ(again.unreadable()->last_good, s.last_good_path());

        s.restore_last_good();
        EXPECT_FALSE(s.unreadable());
        EXPECT_EQ(s.injected_for("570"), std::vector<std::string>{"DXVK_FRAME_RATE=60"});
        s.save();
        EXPECT_EQ(Settings(file).injected_for("570"), std::vector<std::string>{"DXVK_FRAME_RATE=60"});
    }
}

TEST(Settings, StartingFromTheDefaultsKeepsTheUnreadableFileAside) {
    TempDir tmp;
    const fs::path file = tmp / "settings.json";
    write_file(file, "{broken");
    Settings s(file);
    ASSERT_TRUE(s.unreadable());
    EXPECT_FALSE(s.unreadable()->last_good);
    EXPECT_THROW(s.restore_last_good(), kestrune::Error);
    const fs::path aside = *s.unreadable()->kept_as;
    s.start_from_defaults();
    EXPECT_FALSE(s.unreadable());
    EXPECT_EQ(read_file(aside), "{broken");
    s.set_simple_mode(false);
    EXPECT_FALSE(Settings(file).simple_mode());
}

// A file broken by someone else after it was loaded is not saved over either.
TEST(Settings, AFileBrokenSinceLoadingIsNotSavedOver) {
    TempDir tmp;
    const fs::path file = tmp / "settings.json";
    Settings s(file);
    s.save();
    write_file(file, "{\"injected\": ");
    s.set_injected("570", {"MANGOHUD=1"});
    EXPECT_THROW(s.save(), kestrune::Error);
    EXPECT_EQ(read_file(file), "{\"injected\": ");
    EXPECT_TRUE(s.unreadable());
}

// While a write into a launcher file is pending, both the tokens recorded before and those it
// adds count as injected; recording the game ends it.
TEST(Settings, PendingWritesCountBothRecords) {
    TempDir tmp;
    const fs::path file = tmp / "settings.json";
    Settings s(file);
    s.set_injected("570", {"A=1", "B=2"});
    s.save();
    s.record_pending({{"570", {"A=1", "B=2"}, {"B=2", "C=3"}, "A=1 B=2 %command%", "/steam/localconfig.vdf"}});
    EXPECT_TRUE(fs::exists(s.pending_path()));
    const Settings loaded(file);
    EXPECT_EQ(loaded.injected_for("570"), (std::vector<std::string>{"A=1", "B=2", "C=3"}));
    ASSERT_EQ(loaded.pending().size(), 1u);
    EXPECT_EQ(loaded.pending()[0].launch, "A=1 B=2 %command%");
    EXPECT_EQ(loaded.pending()[0].file, "/steam/localconfig.vdf");
    s.record_games({{"570", {"C=3"}, std::nullopt}});
    EXPECT_TRUE(s.pending().empty());
    EXPECT_EQ(s.injected_for("570"), std::vector<std::string>{"C=3"});
    EXPECT_EQ(Settings(file).pending().size(), 1u);  // confirmed by the next save
    s.save();
    EXPECT_TRUE(Settings(file).pending().empty());
    EXPECT_FALSE(fs::exists(s.pending_path()));
    s.record_pending({{"10", {}, {"X=1"}, std::nullopt, std::nullopt}});
    s.set_injected("10", {});
    EXPECT_TRUE(s.pending().empty());
    EXPECT_TRUE(s.injected_for("10").empty());
    s.save();
    EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"settings.json", "settings.json.bak"}));
}

// Nested far deeper than any settings file, as a hostile or broken file may be: refused as
// unreadable, without a crash.
TEST(Settings, ADeeplyNestedFileIsUnreadable) {
    TempDir tmp;
    const fs::path file = tmp / "settings.json";
    write_file(file, "{\"global\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}");
    const Settings s(file);
    ASSERT_TRUE(s.unreadable());
    EXPECT_NE(s.unreadable()->why.find("deeper"), std::string::npos);
}

TEST(Settings, FailedSaveIsAnErrorAndKeepsTheOldFile) {
    TempDir tmp;
    write_file(tmp / "blocker", "x");
    // The parent of this path is a regular file, so no folder can be made there. Loading still
    // works; the error belongs to save().
    Settings blocked(tmp / "blocker" / "settings.json");
    EXPECT_THROW(blocked.save(), kestrune::Error);

    // The new file cannot be written in full, as on a full disk.
    Settings s(tmp / "store" / "settings.json");
    s.save();
    const std::string before = read_file(tmp / "store" / "settings.json");
    s.set_global_choice("overlay", "detailed"s);
    {
        // Sixteen bytes cannot hold even the first setting, so the write breaks off partway. The
        // limit covers the whole process, so this scope holds nothing but the failing save and
        // ends before the files are read back.
        const FileSizeLimit limit(16);
        EXPECT_THROW(s.save(), kestrune::Error);
    }
    EXPECT_EQ(read_file(tmp / "store" / "settings.json"), before);
    // The failed attempt must also clear away whatever it had begun to write.
    EXPECT_EQ(names_in(tmp / "store"), std::vector<std::string>{"settings.json"});
}

// Two programs (the window and kestrunectl, or two windows) each load the store, change their
// part and save: each save puts only what it changed on top of the file as it is then, so
// neither loses what the other saved in between.
TEST(Settings, TwoStoresOnOneFileKeepEachOthersChanges) {
    TempDir tmp;
    const fs::path file = tmp / "settings.json";
    Settings first(file);
    first.set_injected("570", {"MANGOHUD=1"});
    first.set_uses_global("heroic:gog:1", false);  // saves
    // Both load the same state, with tokens for 570 and heroic:gog:1 opted out, before either
    // changes anything.
    Settings a(file), b(file);
    a.set_injected("1091500", {"VKD3D_FRAME_RATE=60"});
    a.set_global_choice("overlay", "fps"s);
    a.set_tuned("lutris:2", true);
    b.set_injected("620", {"DXVK_CONFIG=dxvk.maxFrameRate=60"});
    b.set_injected("570", {});  // b removes what a leaves alone
    b.set_global_choice("frame_limit", "144"s);
    b.set_tuned("heroic:gog:7", true);
    a.save();
    b.set_uses_global("lutris:9", false);  // saves
    // Undoes an opt-out that came from the file, not from b, which leaves lutris:9 alone in the
    // list.
    b.set_uses_global("heroic:gog:1", true);

    // b is checked beside a fresh store because its saves must also bring a's changes into memory.
    // a is not, as it last saved before b did.
    for (const Settings& s : {Settings(file), b}) {
        EXPECT_EQ(s.injected_for("1091500"), std::vector<std::string>{"VKD3D_FRAME_RATE=60"});
        EXPECT_EQ(s.injected_for("620"), std::vector<std::string>{"DXVK_CONFIG=dxvk.maxFrameRate=60"});
        EXPECT_TRUE(s.injected_for("570").empty());
        EXPECT_EQ(s.global_choice("overlay"), FeatureChoice("fps"s));
        EXPECT_EQ(s.global_choice("frame_limit"), FeatureChoice("144"s));
        EXPECT_EQ(s.tuned(), (std::vector<std::string>{"heroic:gog:7", "lutris:2"}));
        EXPECT_EQ(s.global_excluded(), std::vector<std::string>{"lutris:9"});
    }
    // The same key changed by both: the later save wins, as it would for one program.
    a.set_injected("620", {"MANGOHUD=1"});
    // a has not seen b's value for 620, but it changed that key itself, so its own value goes on
    // top.
    a.save();
    EXPECT_EQ(Settings(file).injected_for("620"), std::vector<std::string>{"MANGOHUD=1"});
}

TEST(Settings, ManyStoresSavingAtOnceLoseNothing) {
    TempDir tmp;
    const fs::path file = tmp / "settings.json";
    constexpr int THREADS = 4, ROUNDS = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop changes it while the threads run. Each thread
        // owns its store, so they share just the file and the failure counter.
        threads.emplace_back([&, t] {
            Settings store(file);
            for (int round = 0; round < ROUNDS; ++round) {
                // Each key is used once, for example game2-7 with X=7, so a missing one means that
                // some save overwrote another's work. Reading, merging and replacing the file must
                // therefore act as one step between stores.
                store.set_injected("game" + std::to_string(t) + "-" + std::to_string(round), {"X=" + std::to_string(round)});
                try {
                    store.save();
                } catch (const std::exception&) {
                    // An exception that left the thread function would end the whole program, so
                    // it is counted and checked after the join.
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Loaded after all threads have ended, so it sees the final file, which must hold 4 × 25 = 100
    // games.
    const Settings saved(file);
    for (int t = 0; t < THREADS; ++t) {
        for (int round = 0; round < ROUNDS; ++round) {
            EXPECT_FALSE(saved.injected_for("game" + std::to_string(t) + "-" + std::to_string(round)).empty()) << t << " " << round;
        }
    }
}

}  // namespace test_settings
