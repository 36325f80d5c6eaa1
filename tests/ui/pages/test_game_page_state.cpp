// The game page's arithmetic on its own: texts, keys, presets and the re-save test.

#include "kestrune/launch/state.h"
#include "kestrune/ui/pages/game_state.h"
#include "ui/support.h"

#include <QDateTime>
#include <QtTest>

namespace test_game_page_state {

using namespace kestrune;
using namespace kestrune::ui;
using launch::Gamescope;
using launch::GameState;
using launch::Runtime;
using system::gpu_detect::Vendor;

// Sets just the four sizes and the upscaling flag; refresh rate, fullscreen and extra arguments
// keep the defaults of `Gamescope`. The order is output size first, then render size, all of one
// type, so a swapped pair still compiles. `std::nullopt` stands for a size the command doesn't
// give.
Gamescope scope(std::optional<int> w, std::optional<int> h, std::optional<int> rw, std::optional<int> rh, bool fsr) {
    Gamescope out;
    out.output_w = w;
    out.output_h = h;
    out.render_w = rw;
    out.render_h = rh;
    out.fsr = fsr;
    return out;
}

// Called without arguments it describes a machine whose screen is unknown, which is how the cases
// below reach the built-in 1920x1080 size.
service::Machine machine(std::optional<std::string> res = std::nullopt, std::optional<int> hz = std::nullopt) {
    service::Machine out;
    out.preferred_res = std::move(res);
    out.refresh_hz = hz;
    return out;
}

// The slots pass plain values in and compare what comes back, without opening a page. Each one
// builds its own states, so they share nothing and can run in any order.
class TestGamePageState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The current day is passed in, so the expected texts don't depend on when the test runs.
    void ago_counts_calendar_days() {
        const QDate today(2024, 5, 20);
        // `QDateTime` takes these as local time, so `ago` has to turn the seconds back into a
        // local date. The hours 1 and 23 lie close to midnight, where a conversion in UTC would
        // land on the wrong day in many time zones.
        const auto at = [](int y, int m, int d, int hour) {
            return QDateTime(QDate(y, m, d), QTime(hour, 0)).toSecsSinceEpoch();
        };
        QCOMPARE(pages::game::ago(std::nullopt, today), QStringLiteral("Never"));
        // Zero seconds counts as no record, not as a day in 1970.
        QCOMPARE(pages::game::ago(0, today), QStringLiteral("Never"));
        QCOMPARE(pages::game::ago(at(2024, 5, 20, 1), today), QStringLiteral("Today"));
        QCOMPARE(pages::game::ago(at(2024, 5, 22, 1), today), QStringLiteral("Today"));  // the future
        QCOMPARE(pages::game::ago(at(2024, 5, 19, 23), today), QStringLiteral("Yesterday"));
        // Six days back is still told in days; the 13th, seven days back, is the first to get a
        // date.
        QCOMPARE(pages::game::ago(at(2024, 5, 14, 12), today), QStringLiteral("6 days ago"));
        const QString week = pages::game::ago(at(2024, 5, 13, 12), today);
        // The month name comes from the system locale, so the expected text is built the same way
        // and the case passes in any language. The order of month, day and year is fixed.
        QCOMPARE(week, QLocale::system().monthName(5, QLocale::ShortFormat) + QStringLiteral(" 13, 2024"));
        QCOMPARE(pages::game::ago(at(2024, 3, 3, 12), today), QLocale::system().monthName(3, QLocale::ShortFormat) + QStringLiteral(" 3, 2024"));
    }

    void play_time_rounds_as_documented() {
        QCOMPARE(pages::game::play_time(std::nullopt), QStringLiteral("—"));
        QCOMPARE(pages::game::play_time(59), QStringLiteral("59 min"));
        QCOMPARE(pages::game::play_time(60), QStringLiteral("1.0 hours"));
        QCOMPARE(pages::game::play_time(90), QStringLiteral("1.5 hours"));
        // The choice between one decimal and none is made on the unrounded value: 599 / 60 is
        // 9.98, below ten, so it keeps its decimal and shows as 10.0.
        QCOMPARE(pages::game::play_time(599), QStringLiteral("10.0 hours"));  // under ten hours before rounding
        // Both halves are needed to pin the rounding: rounding halves up would turn 10.5 into 11,
        // and cutting the fraction would turn 11.5 into 11.
        QCOMPARE(pages::game::play_time(630), QStringLiteral("10 hours"));    // 10.5 to the even number
        QCOMPARE(pages::game::play_time(690), QStringLiteral("12 hours"));    // 11.5 to the even number
    }

    // An unknown vendor gets the AMD wording, and `page_vendor` makes the same replacement while
    // leaving a known vendor as it is.
    void vendor_texts_fall_back_to_amd() {
        QCOMPARE(pages::game::vendor_text("upscaler", Vendor::nvidia).title, QStringLiteral("DLSS Override"));
        QCOMPARE(pages::game::vendor_text("framegen", Vendor::intel).title, QStringLiteral("Frame Generation"));
        QCOMPARE(pages::game::vendor_text("latency", Vendor::unknown).title, QStringLiteral("Anti-Lag"));
        QVERIFY(pages::game::vendor_text("latency", Vendor::amd).help.endsWith(
            QStringLiteral("add DXVK_CONFIG=\"dxgi.hideAmdGpu = True\" under Expert.")));
        QCOMPARE(pages::game::page_vendor(Vendor::unknown), Vendor::amd);
        QCOMPARE(pages::game::page_vendor(Vendor::intel), Vendor::intel);
    }

    // The vendor decides between the two native options, while Wine and Proton both lead to the
    // same layer option for Intel and AMD.
    void latency_option_by_vendor_and_runtime() {
        QCOMPARE(pages::game::latency_option(Vendor::nvidia, Runtime::native), std::string("vulkan_reflex"));
        QCOMPARE(pages::game::latency_option(Vendor::amd, Runtime::native), std::string("anti_lag_native"));
        QCOMPARE(pages::game::latency_option(Vendor::intel, Runtime::wine), std::string("anti_lag"));
        QCOMPARE(pages::game::latency_option(Vendor::amd, Runtime::proton), std::string("anti_lag"));
    }

    // The key is worked out from the sizes and the upscaling flag together. 1706x960 on 2560x1440
    // is two thirds of the screen and reads as quality, yet the same sizes without the flag are
    // custom. So are sizes that fit no preset, and a render size with no screen size to compare it
    // with.
    void upscale_key_from_gamescope() {
        QCOMPARE(pages::game::upscale_key(std::nullopt), std::string("off"));
        QCOMPARE(pages::game::upscale_key(scope(2560, 1440, 1706, 960, true)), std::string("quality"));
        QCOMPARE(pages::game::upscale_key(scope(2560, 1440, 1706, 960, false)), std::string("custom"));
        QCOMPARE(pages::game::upscale_key(scope(1920, 1080, 1128, 634, true)), std::string("balanced"));
        QCOMPARE(pages::game::upscale_key(scope(2560, 1440, 1280, 720, true)), std::string("performance"));
        QCOMPARE(pages::game::upscale_key(scope(2560, 1440, 2000, 1000, true)), std::string("custom"));
        QCOMPARE(pages::game::upscale_key(scope(std::nullopt, std::nullopt, 1280, 720, true)), std::string("custom"));
    }

    // Quality renders at two thirds: 2560 gives 1706.67 and ends at the even 1706, while 1440
    // gives exactly 960. Performance is half of each side. These results must agree with
    // `upscale_key`, or a chosen preset would read back as custom.
    void presets_scale_and_round_down_to_even() {
        struct Case {
            const char* key;
            int w, h, rw, rh;
        };
        const Case cases[] = {
            {"quality", 2560, 1440, 1706, 960},
            {"balanced", 2560, 1440, 1506, 846},
            {"performance", 2560, 1440, 1280, 720},
            {"balanced", 1920, 1080, 1128, 634},
        };
        for (const Case& c : cases) {
            GameState state;
            state.gamescope = scope(c.w, c.h, std::nullopt, std::nullopt, false);
            // The machine has no resolution here, so the render size can only come from the
            // state's own screen size. The flag starts as false, which makes the last check prove
            // that the preset turns it on.
            pages::game::apply_upscale(state, c.key, machine());
            QCOMPARE(state.gamescope->render_w, std::optional<int>(c.rw));
            QCOMPARE(state.gamescope->render_h, std::optional<int>(c.rh));
            QVERIFY(state.gamescope->fsr);
        }
    }

    // A gamescope command without -W/-H: the preset takes the defaults' screen size and writes
    // it together with the render size.
    void preset_without_screen_size_uses_the_defaults_size() {
        GameState state;
        state.gamescope = scope(std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
        // An argument the preset knows nothing about has to survive the sizes being filled in.
        state.gamescope->extra = {"--adaptive-sync"};
        pages::game::apply_upscale(state, "quality", machine("2560x1440", 144));
        QCOMPARE(state.gamescope->output_w, std::optional<int>(2560));
        QCOMPARE(state.gamescope->output_h, std::optional<int>(1440));
        QCOMPARE(state.gamescope->render_w, std::optional<int>(1706));
        QCOMPARE(state.gamescope->extra, std::vector<std::string>{"--adaptive-sync"});

        GameState unknown_screen;
        // Only the height is known, and it isn't mixed with a default width: the size is replaced
        // as a pair. The render height of 540 is half of 1080; half of the given 1200 would be
        // 600.
        unknown_screen.gamescope = scope(std::nullopt, 1200, std::nullopt, std::nullopt, false);
        pages::game::apply_upscale(unknown_screen, "performance", machine());
        QCOMPARE(unknown_screen.gamescope->output_w, std::optional<int>(1920));
        QCOMPARE(unknown_screen.gamescope->render_h, std::optional<int>(540));
    }

    void disabled_removes_gamescope_only_when_back_at_the_defaults() {
        const service::Machine here = machine("2560x1440", 144);
        GameState state;
        // Starting from no gamescope at all, the preset creates it from the machine's defaults,
        // which is where 144 Hz and fullscreen come from.
        pages::game::apply_upscale(state, "quality", here);
        QVERIFY(state.gamescope);
        QCOMPARE(state.gamescope->refresh, std::optional<int>(144));
        QVERIFY(state.gamescope->fullscreen);
        pages::game::apply_upscale(state, "off", here);
        QVERIFY(!state.gamescope);

        GameState other_rate;
        pages::game::apply_upscale(other_rate, "quality", here);
        // A rate other than the machine's 144 is a setting of the user's own, so switching the
        // preset off clears the upscaling flag and the render size but keeps gamescope.
        other_rate.gamescope->refresh = 60;
        pages::game::apply_upscale(other_rate, "off", here);
        QVERIFY(other_rate.gamescope);
        QVERIFY(!other_rate.gamescope->fsr);
        QVERIFY(!other_rate.gamescope->render_w);

        GameState with_extra;
        pages::game::apply_upscale(with_extra, "balanced", here);
        // Extra arguments don't count as a difference from the defaults, so they don't keep
        // gamescope alive and are dropped along with it.
        with_extra.gamescope->extra = {"--mangoapp"};
        pages::game::apply_upscale(with_extra, "off", here);
        QVERIFY(!with_extra.gamescope);  // the defaults with the settings' own extra arguments
    }

    void profile_key_cases() {
        GameState recommended;
        recommended.options = {"gamemode", "mangohud"};
        recommended.values.fps_limit = 60;
        recommended.extra_pre = {"MY_VAR=1"};

        // Arguments after the command and the chosen GPU don't affect the profile: with nothing
        // else set, the state still counts as default.
        GameState state;
        state.extra_post = {"-novid"};
        state.values.gpu = "nvidia";
        QCOMPARE(pages::game::profile_key(state, recommended), std::string("default"));

        // The options match in any order, and a variable of the user's own beside the recommended
        // one does no harm.
        state.options = {"mangohud", "gamemode"};
        state.values.fps_limit = 60;
        state.extra_pre = {"OTHER=2", "MY_VAR=1"};
        QCOMPARE(pages::game::profile_key(state, recommended), std::string("recommended"));

        // Without `MY_VAR=1` the recommendation is no longer fully contained, and the options rule
        // out default, so custom is left.
        state.extra_pre = {"OTHER=2"};
        QCOMPARE(pages::game::profile_key(state, recommended), std::string("custom"));
        QCOMPARE(pages::game::profile_key(state, GameState{}), std::string("custom"));
    }

    // Applying a recommendation replaces the options, so `mangohud` goes, but keeps the GPU, which
    // the recommendation leaves unset. Trailing arguments are merged with the user's first, and
    // the second run must not append `-dx11` again.
    void recommendation_twice_gives_the_same_state() {
        GameState recommended;
        recommended.options = {"gamemode"};
        recommended.values.sharpness = 40;
        recommended.extra_post = {"-dx11"};
        GameState state;
        state.options = {"mangohud"};
        state.values.gpu = "1002:73bf";
        state.extra_post = {"-novid"};
        state = launch::optimized(state, recommended);
        const GameState once = state;
        state = launch::optimized(state, recommended);
        QCOMPARE(state, once);
        QCOMPARE(state.options, std::vector<std::string>{"gamemode"});
        QCOMPARE(state.values.gpu, std::optional<std::string>("1002:73bf"));
        QCOMPARE(state.extra_post, (std::vector<std::string>{"-novid", "-dx11"}));
    }

    void resave_needed_when_stored_lacks_a_variable() {
        // Stands for the global features, which here contribute `MANGOHUD=1`.
        const auto layer = std::optional<launch::global_features::Layer>(launch::global_features::Layer{{{"MANGOHUD", "1"}}, {}});
        // An empty stored command asks for no new save, even though the built one has a variable.
        QVERIFY(!pages::game::resave_needed("", "PROTON_LOG=1 %command%", std::nullopt));
        QVERIFY(!pages::game::resave_needed("PROTON_LOG=1 %command%", "PROTON_LOG=1 %command%", std::nullopt));
        // `PROTON_LOG_DIR` is in the built command but not in the stored one, so a save is needed.
        QVERIFY(pages::game::resave_needed("PROTON_LOG=1 %command%", "PROTON_LOG=1 PROTON_LOG_DIR=/x %command%", std::nullopt));
        // The missing variable comes from the global layer, so its absence from the stored command
        // doesn't count.
        QVERIFY(!pages::game::resave_needed("%command% -novid", "MANGOHUD=1 %command% -novid", layer));
        QVERIFY(!pages::game::resave_needed("%command% A=1", "%command% A=1", std::nullopt));  // after the command: not a variable
        // Names are read word by word up to `%command%`, without removing quotes, hence `'B`.
        // `gamemoderun` has no equals sign and is passed over without ending the search.
        QCOMPARE(pages::game::variable_names("A=1 'B=2' gamemoderun C=3 %command% D=4"),
                 (std::vector<std::string>{"A", "'B", "C"}));
    }

    void short_folder_shortens() {
        QCOMPARE(pages::game::short_folder("/home/u/Games/x", QStringLiteral("/home/u")), QStringLiteral("~/Games/x"));
        // Five characters of prefix and 45 letters make 50. The result keeps the last 45 behind an
        // ellipsis, which is one `QChar`, hence the size of 46.
        const std::string fifty = "/opt/" + std::string(45, 'a');
        QCOMPARE(fifty.size(), size_t(50));
        const QString shown = pages::game::short_folder(fifty, QStringLiteral("/home/u"));
        QCOMPARE(shown, QStringLiteral("…") + QString::fromStdString(fifty.substr(5)));
        QCOMPARE(shown.size(), 46);
    }

    void joined_puts_the_separator_between_texts() {
        const struct {
            std::vector<std::string> parts;
            QString separator;
            QString expected;
        } cases[] = {
            {{}, QStringLiteral(", "), QString()},
            {{"-novid"}, QStringLiteral(" "), QStringLiteral("-novid")},
            {{"MangoHud", "GameMode"}, QStringLiteral(" · "), QStringLiteral("MangoHud · GameMode")},
            {{"Ünïcode", "", "x"}, QStringLiteral("; "), QStringLiteral("Ünïcode; ; x")},
        };
        // An empty part keeps its place, so two separators follow each other; the accented text
        // checks that the parts are read as UTF-8.
        for (const auto& test : cases) QCOMPARE(pages::game::joined(test.parts, test.separator), test.expected);
    }

    // The whole name has to match, so `mango` doesn't find `mangohud`, and a name among the
    // leading extras isn't an option.
    void has_option_looks_only_at_the_options() {
        GameState state;
        state.options = {"gamemode", "mangohud"};
        state.extra_pre = {"dxvk_hud_fps"};
        QVERIFY(pages::game::has_option(state, "mangohud"));
        QVERIFY(!pages::game::has_option(state, "mango"));
        QVERIFY(!pages::game::has_option(state, "dxvk_hud_fps"));
        QVERIFY(!pages::game::has_option(GameState{}, "gamemode"));
    }
};

KESTRUNE_QTEST(TestGamePageState)

}  // namespace test_game_page_state

#include "test_game_page_state.moc"
