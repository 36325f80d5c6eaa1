/*
 * Checks how launch strings are read into a GameState and written back. The parse function matches
 * text against an option database, while compose joins a state, its options and an optional global
 * layer into text, plus a list of the tokens the layer injected. Handing that list back to parse
 * must return the game's own state, and many tests here close that loop. Others look at the
 * assembled parts, or at how profile text is filtered into a recommendation. The option databases
 * at the top are shared, so a changed definition can alter which options several tests match.
 */
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/state.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace test_state {

namespace launch = kestrune::launch;
using launch::GameState;
using launch::Json;
using launch::OptionDb;
using Tokens = std::vector<std::string>;
using Layer = kestrune::launch::global_features::Layer;

namespace {

const OptionDb GAMEMODE_ONLY = launch::read_option_db(Json::parse(R"({"gamemode": {"command_prefix": "gamemoderun"}})"));
// With no options to match, user tokens stay in the extras, which shows the token handling by
// itself.
const OptionDb NO_OPTIONS;

// The order matters: tests expect the layer's variables and injected tokens in this sequence,
// frame limit before overlay.
Layer frame_limit_and_overlay() {
    return {{{"DXVK_CONFIG", "dxvk.maxFrameRate=144"}, {"VKD3D_FRAME_RATE", "144"}, {"MANGOHUD", "1"}, {"MANGOHUD_CONFIG", "fps_only"}}, {}};
}

// The definitions overlap on purpose. Everything "small" needs is also in "big", "beta" and
// "alpha" are identical apart from their ids, "queue" and "nodxr" share one flag-list variable,
// and "mango" includes the argument of "dx11". The value of B is a JSON number, yet it has to
// match the text B=1.
const OptionDb DEFS = launch::read_option_db(Json::parse(R"({
    "small": {"label": "Small", "env_vars": {"A": "1"}},
    "big": {"label": "Big", "env_vars": {"A": "1", "B": 1}},
    "beta": {"env_vars": {"C": "1"}},
    "alpha": {"env_vars": {"C": "1"}},
    "alias": {"env_vars": {"D": "new"}, "env_aliases": [{}, {"D_OLD": "yes"}]},
    "queue": {"env_vars": {"VKD3D_CONFIG": "single_queue"}},
    "nodxr": {"env_vars": {"VKD3D_CONFIG": "nodxr"}},
    "fps": {"env_vars": {"DXVK_CONFIG": "dxvk.maxFrameRate=30"}},
    "dx11": {"game_args": "-dx11"},
    "mango": {"command_prefix": "mangohud", "game_args": "-dx11"},
    "card": {"env_vars": {"DRI_PRIME": "1"}}
})"));

}  // namespace

// The game's limit of 60 fills DXVK_CONFIG and VKD3D_FRAME_RATE, so both of the layer's 144
// entries are skipped and only its overlay variables are added.
TEST(WorkedExample, ComposeSkipsTheGlobalLimitForAGameWithItsOwn) {
    GameState state;
    state.options = {"gamemode"};
    state.values.fps_limit = 60;
    state.extra_pre = {"SOME_VAR=1"};
    state.extra_post = {"-dx11"};
    const Layer layer = frame_limit_and_overlay();
    const auto composed = launch::compose(state, GAMEMODE_ONLY, &layer);
    EXPECT_EQ(composed.launch,
              "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 SOME_VAR=1 MANGOHUD=1 "
              "MANGOHUD_CONFIG=fps_only gamemoderun %command% -dx11");
    // Skipped layer entries must not be listed, since the list says what a later read may remove.
    EXPECT_EQ(composed.injected, (Tokens{"MANGOHUD=1", "MANGOHUD_CONFIG=fps_only"}));
    EXPECT_EQ(launch::parse(composed.launch, GAMEMODE_ONLY, composed.injected), state);

    // Without the list, the layer's tokens cannot be told from the user's and end up in extra_pre,
    // so the list has to be kept along with the text.
    const auto without = launch::parse(composed.launch, GAMEMODE_ONLY);
    EXPECT_EQ(without.extra_pre, (Tokens{"SOME_VAR=1", "MANGOHUD=1", "MANGOHUD_CONFIG=fps_only"}));
}

// The global layer is walked in the order it was built (frame limit first), and the variables
// and injected tokens appear in that order.
TEST(WorkedExample, MergedPieceKeepsTheLayerOrder) {
    GameState state;
    // This user value sets DXVK_CONFIG but no frame limit, so the layer's limit is merged into it
    // and not skipped.
    state.extra_pre = {"DXVK_CONFIG=dxgi.syncInterval=1"};
    const Layer layer = frame_limit_and_overlay();
    const auto composed = launch::compose(state, GAMEMODE_ONLY, &layer);
    EXPECT_EQ(composed.launch,
              "DXVK_CONFIG=\"dxgi.syncInterval=1;dxgi.maxFrameRate=144;d3d9.maxFrameRate=144\" VKD3D_FRAME_RATE=144 MANGOHUD=1 "
              "MANGOHUD_CONFIG=fps_only %command%");
    // "+=" marks a piece joined to a variable the user already had; a plain token stands for a
    // whole variable. The one dxvk entry is recorded as the two pieces actually written.
    EXPECT_EQ(composed.injected, (Tokens{"DXVK_CONFIG+=dxgi.maxFrameRate=144", "DXVK_CONFIG+=d3d9.maxFrameRate=144",
                                         "VKD3D_FRAME_RATE=144", "MANGOHUD=1", "MANGOHUD_CONFIG=fps_only"}));
    const auto back = launch::parse(composed.launch, GAMEMODE_ONLY, composed.injected);
    EXPECT_EQ(back.extra_pre, (Tokens{"DXVK_CONFIG=dxgi.syncInterval=1"}));
    // The merged 144 must be removed before values are read, or it would pass for the game's own
    // limit.
    EXPECT_FALSE(back.values.fps_limit);
    EXPECT_EQ(back, state);
}

TEST(Injected, RemovedOnceEachAndMissingOnesIgnored) {
    // One "A=1" in the list removes the first A=1 and leaves the second. MANGOHUD=2 differs in
    // value and "gone" is absent, so neither removes anything, while X=y z matches the quoted X="y
    // z".
    const auto state = launch::parse("A=1 MANGOHUD=1 A=1 X=\"y z\" %command%", NO_OPTIONS, {"A=1", "MANGOHUD=2", "X=y z", "gone"});
    EXPECT_EQ(state.extra_pre, (Tokens{"MANGOHUD=1", "A=1"}));
    // Without a layer nothing is recorded, but reading still removes the earlier tokens.
    GameState plain;
    plain.extra_pre = {"KEEP=1"};
    const auto composed = launch::compose(plain, NO_OPTIONS, nullptr);
    EXPECT_TRUE(composed.injected.empty());
    EXPECT_EQ(launch::parse("KEEP=1 MANGOHUD=1 %command%", NO_OPTIONS, {"MANGOHUD=1"}), plain);
}

TEST(Injected, MergedPieceLeavesTheRestOfTheUsersValue) {
    auto state = launch::parse("DXVK_CONFIG=\"a=1;dxvk.maxFrameRate=90;b=2\" %command%", NO_OPTIONS, {"DXVK_CONFIG+=dxvk.maxFrameRate=90"});
    EXPECT_EQ(state.extra_pre, (Tokens{"DXVK_CONFIG=\"a=1;b=2\""}));
    // Here the removed piece was the entire value, so the variable goes too and does not stay
    // behind empty.
    state = launch::parse("DXVK_CONFIG=dxvk.maxFrameRate=90 %command%", NO_OPTIONS, {"DXVK_CONFIG+=dxvk.maxFrameRate=90"});
    EXPECT_EQ(state, GameState{});
}

TEST(Matching, LargestSetWinsThenSmallestId) {
    // A=1 fits both "small" and "big", but "big" accounts for two variables and wins. C=1 fits
    // "alpha" and "beta" equally, so the smaller id decides.
    auto state = launch::parse("B=1 A=1 C=1 %command%", DEFS);
    EXPECT_EQ(state.options, (Tokens{"big", "alpha"}));
    EXPECT_TRUE(state.extra_pre.empty());
    // D_OLD=yes matches through the second alias set; the empty first set must not count as a
    // match. A=2 has the right name but the wrong value, so it stays with the user.
    state = launch::parse("A=2 D_OLD=yes %command%", DEFS);
    EXPECT_EQ(state.options, (Tokens{"alias"}));
    EXPECT_EQ(state.extra_pre, (Tokens{"A=2"}));
    // Wrappers and arguments match regardless of case. "mango" claims both MangoHud and -DX11,
    // leaving nothing for "dx11".
    state = launch::parse("GameModeRun MangoHud %command% -DX11 -x", DEFS);  // "gamemode" is not in DEFS
    EXPECT_EQ(state.options, (Tokens{"mango"}));
    EXPECT_EQ(state.extra_pre, (Tokens{"GameModeRun"}));
    EXPECT_EQ(state.extra_post, (Tokens{"-x"}));
    EXPECT_EQ(launch::parse("GameModeRun %command%", GAMEMODE_ONLY).options, (Tokens{"gamemode"}));
}

TEST(Matching, FlagListsSplitIntoKnownFlags) {
    const auto state = launch::parse("VKD3D_CONFIG=single_queue,nodxr,force_bindless_texel_buffer %command%", DEFS);
    // Options come out in id order, not in the order of the flags; the flag that belongs to no
    // option stays in the variable.
    EXPECT_EQ(state.options, (Tokens{"nodxr", "queue"}));
    EXPECT_EQ(state.extra_pre, (Tokens{"VKD3D_CONFIG=force_bindless_texel_buffer"}));

    GameState both;
    both.options = {"queue", "nodxr"};
    both.extra_pre = {"VKD3D_CONFIG=\"upload_hvv\""};
    // Flags follow the order of the state's options, with the user's flag last and its needless
    // quotes gone.
    EXPECT_EQ(launch::compose(both, DEFS).launch, "VKD3D_CONFIG=single_queue,nodxr,upload_hvv %command%");
    // Both ',' and ';' separate flags; the second b and the blank entry are dropped.
    EXPECT_EQ(launch::join_flags("VKD3D_CONFIG", {"a,b", "b;c", " "}), "a,b,c");
}

TEST(Assemble, OptionsWinOverValuesAndNativeOptionsOnlyAddArguments) {
    GameState state;
    state.options = {"fps", "mango"};
    state.values.fps_limit = 60;
    // The last argument names options to treat as native: "mango" loses its mangohud wrapper but
    // keeps -dx11. The "fps" option supplies DXVK_CONFIG with 30, while the limit of 60 still
    // fills VKD3D_FRAME_RATE, which no option sets.
    const auto parts = launch::assemble(state, DEFS, nullptr, {"mango"});
    EXPECT_EQ(parts.env, (kestrune::launch::values::Env{{"DXVK_CONFIG", "dxvk.maxFrameRate=30"}, {"VKD3D_FRAME_RATE", "60"}}));
    EXPECT_EQ(parts.native, (std::set<std::string>{"mango"}));
    EXPECT_TRUE(parts.wrappers.empty());
    EXPECT_EQ(parts.args, (Tokens{"-dx11"}));
    EXPECT_EQ(parts.options, state.options);
}

TEST(Assemble, EmptyInEmptyOut) {
    EXPECT_EQ(launch::from_stored(launch::Stored{}, DEFS), GameState{});
    const Layer empty;
    const auto parts = launch::assemble(GameState{}, DEFS, &empty);
    EXPECT_EQ(parts, launch::Parts{});
    // With nothing to say the text is empty, not a bare "%command%".
    EXPECT_EQ(launch::to_string(parts), "");
}

TEST(Assemble, LayerWrappersAreRecordedAndTakenBackOut) {
    GameState state;
    state.options = {"mango"};
    // The layer repeats mangohud, which the option already supplies, so only obs-gamecapture is
    // added and recorded. Recording mangohud as well would make the read back strip the game's own
    // wrapper, and "mango" would no longer match.
    const Layer layer{{}, {"mangohud", "obs-gamecapture"}};
    const auto composed = launch::compose(state, DEFS, &layer);
    EXPECT_EQ(composed.launch, "obs-gamecapture mangohud %command% -dx11");
    EXPECT_EQ(composed.injected, (Tokens{"obs-gamecapture"}));
    EXPECT_EQ(launch::parse(composed.launch, DEFS, composed.injected), state);
}

// Repeated game arguments are the game's own business: "-x 0 -y 0" keeps both zeros.
TEST(Arguments, GameArgumentsAreWrittenVerbatimAndOptionArgumentsOnce) {
    for (const std::string text : {"%command% -x 0 -y 0", "%command% +exec a.cfg +exec b.cfg"}) {
        const auto state = launch::parse(text, DEFS);
        EXPECT_EQ(launch::compose(state, DEFS).launch, text);
    }
    GameState state;
    state.options = {"dx11", "mango"};
    state.extra_post = {"-w", "-w"};
    // Two options ask for -dx11 and it is written once, but the user's repeated -w is kept twice.
    EXPECT_EQ(launch::assemble(state, DEFS).args, (Tokens{"-dx11", "-w", "-w"}));
}

// The shell treats KEY=value as an assignment only before the first command word, and only
// with a valid variable name; everything else stays a word of the wrapper command, in place.
TEST(Assignments, OnlyRealAssignmentsMoveBeforeWrappers) {
    // BAR=2 comes after firejail and so stays behind it. 9X starts with a digit and cannot be a
    // variable name, but the text is still kept.
    const std::pair<std::string, Tokens> cases[] = {
        {"firejail --net=none %command%", {"firejail", "--net=none"}},
        {"FOO=1 firejail --net=none BAR=2 %command%", {"FOO=1", "firejail", "--net=none", "BAR=2"}},
        {"9X=1 %command%", {"9X=1"}},
        {"env DXVK_CONFIG=dxvk.maxFrameRate=60 %command%", {"env", "DXVK_CONFIG=dxvk.maxFrameRate=60"}},
    };
    for (const auto& [text, extra] : cases) {
        const auto state = launch::parse(text, DEFS);
        EXPECT_EQ(state.extra_pre, extra) << text;
        // In the last case DXVK_CONFIG is an argument of env, so its 60 must not be read as the
        // game's limit.
        EXPECT_FALSE(state.values.fps_limit) << text;
        EXPECT_EQ(launch::compose(state, DEFS).launch, text);
    }
    // A known wrapper is still recognised when env follows it, and FOO=1 stays with env.
    const auto state = launch::parse("gamemoderun env FOO=1 %command%", GAMEMODE_ONLY);
    EXPECT_EQ(state.options, (Tokens{"gamemode"}));
    EXPECT_EQ(launch::compose(state, GAMEMODE_ONLY).launch, "gamemoderun env FOO=1 %command%");
}

TEST(Gamescope, SurvivesAReadAndAWrite) {
    for (const std::string text : {"gamescope -h 1080 -- %command%", "gamescope -W 2560 -H 1440 -r 165 -f -b -- mangohud %command% -dx11"}) {
        EXPECT_EQ(launch::compose(launch::parse(text, DEFS), DEFS).launch, text);
    }
    // Typed without "--", the line gains one on writing, which marks where gamescope's own options
    // end.
    EXPECT_EQ(launch::compose(launch::parse("gamescope -f %command% -dx11", NO_OPTIONS), NO_OPTIONS).launch,
              "gamescope -f -- %command% -dx11");
}

// A game's own card choice wins whole: the global choice adds no variable of another card.
TEST(CardChoice, GameChoiceKeepsTheGlobalCardOut) {
    const Layer nvidia{{{"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}, {"__VK_LAYER_NV_optimus", "NVIDIA_only"},
                        {"MANGOHUD", "1"}},
                       {}};
    GameState intel;
    // The chosen id is written to DRI_PRIME with a trailing "!". None of the three NVIDIA
    // variables may appear, while MANGOHUD has nothing to do with the card and still gets through.
    intel.values.gpu = "8086:a7a0";
    auto composed = launch::compose(intel, DEFS, &nvidia);
    EXPECT_EQ(composed.launch, "DRI_PRIME=8086:a7a0! MANGOHUD=1 %command%");
    EXPECT_EQ(composed.injected, (Tokens{"MANGOHUD=1"}));
    EXPECT_EQ(launch::parse(composed.launch, DEFS, composed.injected), intel);

    GameState older;
    // A card set through an option's DRI_PRIME counts as the game's choice just as values.gpu
    // does.
    older.options = {"card"};
    EXPECT_EQ(launch::compose(older, DEFS, &nvidia).launch, "DRI_PRIME=1 MANGOHUD=1 %command%");

    const Layer integrated{{{"DRI_PRIME", "8086:a7a0!"}}, {}};
    GameState discrete;
    discrete.values.gpu = "nvidia";
    composed = launch::compose(discrete, DEFS, &integrated);
    EXPECT_EQ(composed.launch, "__NV_PRIME_RENDER_OFFLOAD=1 __GLX_VENDOR_LIBRARY_NAME=nvidia __VK_LAYER_NV_optimus=NVIDIA_only %command%");
    EXPECT_TRUE(composed.injected.empty());
    // With no choice of its own, the game takes the global card.
    EXPECT_EQ(launch::compose(GameState{}, DEFS, &integrated).launch, "DRI_PRIME=8086:a7a0! %command%");
}

TEST(Lookups, KnownWrapperAndSummary) {
    EXPECT_TRUE(DEFS.known_wrapper("MangoHud"));
    EXPECT_FALSE(DEFS.known_wrapper("strace"));
    GameState state;
    state.options = {"big", "dx11", "gone"};
    state.gamescope = launch::Gamescope{};
    // An option shows its label if it has one, otherwise its id, and that includes an id the
    // database does not know. Gamescope is listed last.
    EXPECT_EQ(launch::plain_summary(state, DEFS), (Tokens{"Big", "dx11", "gone", "Gamescope"}));
}

TEST(Recommendation, ListsKeepKnownOptionsOnly) {
    // The unknown id, the repeat and the number are passed over without giving up on the rest of
    // the list.
    const auto state = launch::recommendation_state(Json::parse(R"(["dx11", "nope", "dx11", 5, "mango"])"), DEFS);
    EXPECT_EQ(state.options, (Tokens{"dx11", "mango"}));
    // JSON that is neither a list nor text gives an empty state.
    EXPECT_EQ(launch::recommendation_state(Json(5), DEFS), GameState{});
}

// Profiles are downloaded text: nothing in them may run a command or expand anything.
TEST(Recommendation, ProfileTokensCannotRunOrExpandAnything) {
    const std::string text =
        "LD_PRELOAD=/tmp/x.so PATH=/tmp FOO=$(id) OK=\"two words\" SAFE='a;b' TILDE=~/x "
        "evil-wrapper --flag mangohud gamescope -f --prefer-vk-device `id` -- %command% -dx11 ';' rm \\; 'quoted arg' *.sav \"$HOME\" 'open";
    // The names at the end are allowed, yet FOO is still dropped for its command substitution and
    // TILDE for its unquoted "~". LD_PRELOAD and PATH are not on the list.
    const auto state = launch::recommendation_state(text, DEFS, {"OK", "SAFE", "TILDE", "FOO"});
    EXPECT_EQ(state.options, (Tokens{"mango"}));
    EXPECT_EQ(state.extra_pre, (Tokens{"OK=\"two words\"", "SAFE='a;b'"}));
    // Dropped from the arguments are the backslash token, the glob, the double-quoted $HOME, which
    // would still expand, and the unclosed quote.
    EXPECT_EQ(state.extra_post, (Tokens{"';'", "rm", "'quoted arg'"}));  // a quoted ";" is a plain argument
    ASSERT_TRUE(state.gamescope);
    // Only the backquoted value is removed; the flag before it stays.
    EXPECT_EQ(state.gamescope->extra, (Tokens{"--prefer-vk-device"}));
    EXPECT_EQ(launch::compose(state, DEFS).launch,
              "OK=\"two words\" SAFE='a;b' gamescope -f --prefer-vk-device -- mangohud %command% -dx11 ';' rm 'quoted arg'");

    for (const char* bad : {"$x", "`x`", "a;b", "a|b", "a&b", "<x", ">x", "(x)", "a\\b", "'open", "\"$x\"", "*", "~", "#c", "{a,b}"}) {
        EXPECT_FALSE(launch::inert_profile_token(bad)) << bad;
    }
    // Single quotes make even "$" plain text, and double quotes do so for ";" but not for "$",
    // which is why "$x" in double quotes is refused above.
    for (const char* good : {"-dx11", "A=1", "'a;$b'", "\"a;b\"", "--x=y,z", "dinput8=n,b"}) EXPECT_TRUE(launch::inert_profile_token(good)) << good;
    EXPECT_TRUE(launch::loads_code("LD_AUDIT"));
    EXPECT_TRUE(launch::loads_code("PYTHONPATH"));
    EXPECT_FALSE(launch::loads_code("MANGOHUD_CONFIG"));
}

// A plain assignment is applied only to a variable an option or a valued setting reads, or one
// of the reviewed list; everything left out is reported with its reason.
TEST(Recommendation, OnlyKnownVariablesAndEachLeftOutEntrySaysWhy) {
    const std::string text =
        "PROTON_REMOTE_DEBUG_CMD=/tmp/x.exe A=2 VKD3D_CONFIG=upload_hvv DXVK_CONFIG=dxvk.maxFrameRate=60 HARMLESS=1 "
        "UNKNOWN=1 LD_PRELOAD=x.so X='$y' strace -f %command% -dx11 '$ok' $no 'open end";
    // A=2 and the VKD3D_CONFIG flag match no option exactly, but options use those names, so they
    // are kept. HARMLESS passes only because it is in the list given here, and the DXVK limit
    // becomes a value.
    const launch::Recommendation read = launch::read_recommendation(text, DEFS, {"HARMLESS"});
    EXPECT_EQ(read.state.extra_pre, (Tokens{"A=2", "VKD3D_CONFIG=upload_hvv", "HARMLESS=1"}));
    EXPECT_EQ(read.state.values.fps_limit, 60);
    EXPECT_EQ(read.state.extra_post, (Tokens{"'$ok'"}));
    // Entries follow the order of the text, and strace is reported together with its -f as one
    // entry. X is refused for its unknown name, although its quoted value is harmless.
    const std::vector<launch::LeftOut> want = {
        {"PROTON_REMOTE_DEBUG_CMD=/tmp/x.exe", "PROTON_REMOTE_DEBUG_CMD is not a setting Kestrune knows, so a profile may not set it."},
        {"UNKNOWN=1", "UNKNOWN is not a setting Kestrune knows, so a profile may not set it."},
        {"LD_PRELOAD=x.so", "LD_PRELOAD could make the game load or run other programs."},
        {"X='$y'", "X is not a setting Kestrune knows, so a profile may not set it."},
        {"strace -f", "Kestrune does not know the program strace, so a profile may not start it."},
        {"$no", "It holds shell syntax, which a profile may not use."},
        {"'open end", "It is cut off (a quote is left open), so what it means is unclear."},
    };
    EXPECT_EQ(read.left_out, want);

    const auto listed = launch::read_recommendation(Json::parse(R"(["dx11", "nope", "nvidia_prime_offload"])"), DEFS);
    EXPECT_EQ(listed.state.options, (Tokens{"dx11"}));
    EXPECT_EQ(listed.state.values.gpu, "nvidia");  // the retired option became the card choice
    EXPECT_EQ(listed.left_out, (std::vector<launch::LeftOut>{{"nope", "Kestrune has no option of that name."}}));
}

// A game's own overlay wins over the global one: its MangoHud wrapper or variables keep the
// global overlay's look out, and a game without one gets the global overlay.
TEST(Overlay, GameOverlayKeepsTheGlobalOverlayOut) {
    // DXVK_ASYNC is not part of the overlay, so it must come through whether or not the game has
    // its own.
    const Layer fps_only{{{"MANGOHUD", "1"}, {"MANGOHUD_CONFIG", "fps_only"}, {"DXVK_ASYNC", "1"}}, {}};
    GameState wrapper;
    wrapper.options = {"mango"};
    auto composed = launch::compose(wrapper, DEFS, &fps_only);
    EXPECT_EQ(composed.launch, "DXVK_ASYNC=1 mangohud %command% -dx11");
    EXPECT_EQ(composed.injected, (Tokens{"DXVK_ASYNC=1"}));
    EXPECT_EQ(launch::parse(composed.launch, DEFS, composed.injected), wrapper);

    // The game's MANGOHUD=1 equals the layer's. It must not be recorded as injected, or reading
    // back would remove the user's own token.
    const auto own_look = launch::parse("MANGOHUD=1 MANGOHUD_CONFIG=full %command%", DEFS);
    composed = launch::compose(own_look, DEFS, &fps_only);
    EXPECT_EQ(composed.launch, "MANGOHUD=1 MANGOHUD_CONFIG=full DXVK_ASYNC=1 %command%");
    EXPECT_EQ(launch::parse(composed.launch, DEFS, composed.injected), own_look);

    EXPECT_EQ(launch::compose(GameState{}, DEFS, &fps_only).launch, "MANGOHUD=1 MANGOHUD_CONFIG=fps_only DXVK_ASYNC=1 %command%");
}

}  // namespace test_state

