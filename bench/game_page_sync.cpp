// The game page's `sync` on the three-launcher fixture home, offscreen. `sync` runs after every
// keystroke in the extra-arguments fields and every slider step, so it has to stay well under a
// frame: the target is under 5 ms. The game shown lists the shipped option database in full
// under Expert (every option fits a Proton game with an undetected card, and the obsolete and
// Linux-only ones are switched on so they stay listed), with every tool present so that each
// row takes the slow path of asking why an option can or cannot be used.
//
// Run: build with -DKESTRUNE_BENCH=ON, then ./kestrune_game_page_bench. On the two-core build
// machine (under a load of about 10) a sync took 0.63 ms wall / 0.31 ms CPU and a keystroke
// 0.98 ms, once unchanged style sheets were no longer set again (3.2 ms per sync before).

#include "kestrune/service/service.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/pages/game_page.h"

#include "support/home_fixtures.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using kestrune::ui::pages::GamePage;

// The game: Cyberpunk 2077 on Proton, with a launch string that switches on the options a
// Proton game would otherwise not list (obsolete ones, Linux-only ones) and a few of each kind.
constexpr const char* GAME = "1091500";
constexpr const char* LAUNCH =
    "DXVK_ASYNC=1 AMD_VULKAN_ICD=AMDVLK PROTON_FORCE_LARGE_ADDRESS_AWARE=1 WINE_FULLSCREEN_FSR=1 "
    "SDL_VIDEODRIVER=wayland LOW_LATENCY_LAYER=1 PIPEWIRE_LATENCY=1024/48000 PROTON_LOG=1 DXVK_HUD=fps MESA_SHADER_CACHE_MAX_SIZE=10G "
    "gamemoderun mangohud gamescope -W 2560 -H 1440 -r 144 -f -- %command% -novid";

struct Page {
    testing_support::FixtureEnvironment env;
    testing_support::ThreeLaunchers home;
    std::unique_ptr<kestrune::service::Service> service;
    std::unique_ptr<GamePage> page;

    Page() {
        home = testing_support::make_three_launcher_home(env.home());
        testing_support::write_localconfig(home.user_config, {{GAME, LAUNCH}});
        kestrune::service::Environment environment = testing_support::quiet_environment();
        environment.which = [](std::string_view name) -> std::optional<fs::path> {
            return fs::path("/usr/bin") / std::string(name);  // every tool is installed
        };
        service = std::make_unique<kestrune::service::Service>(env.data_dir(), environment);
        page = std::make_unique<GamePage>(service->library_view(), [](const QString&) {});
        page->resize(1280, 900);
        page->show();
        page->load(QString::fromUtf8(GAME), QString::fromStdString(service->editor(GAME).game().name), {}, {});
        QCoreApplication::processEvents();
    }

    int listed_options() const {
        int count = 0;
        for (auto* row : page->findChildren<kestrune::ui::kit::rows::Row*>()) {
            if (row->property("option").isValid()) ++count;
        }
        return count;
    }
    int database_options() const { return static_cast<int>(service->options().size()); }
};

void report(benchmark::State& state, const Page& fixture) {
    state.counters["listed"] = fixture.listed_options();
    state.counters["database"] = fixture.database_options();
    if (fixture.listed_options() != fixture.database_options()) {
        // Obsolete options are listed only for a game that still has them on.
        std::string missing;
        for (const auto& def : fixture.service->options().all()) {
            bool found = def.obsolete.has_value();
            for (auto* row : fixture.page->findChildren<kestrune::ui::kit::rows::Row*>()) {
                if (row->property("option").toString().toStdString() == def.id) found = true;
            }
            if (!found) missing += " " + def.id;
        }
        if (!missing.empty()) state.SkipWithError(("not listed under Expert:" + missing).c_str());
    }
}

// `sync` on its own, as the window calls it when the Games tab is shown again.
void BM_GamePageSync(benchmark::State& state) {
    Page fixture;
    for (auto _ : state) fixture.page->sync();
    report(state, fixture);
}
BENCHMARK(BM_GamePageSync)->Unit(benchmark::kMillisecond);

// One keystroke in the game-arguments field: the edit, its handler and the `sync` behind it.
void BM_GamePageKeystroke(benchmark::State& state) {
    Page fixture;
    QLineEdit* field = nullptr;
    for (auto* candidate : fixture.page->findChildren<QLineEdit*>()) {
        if (candidate->placeholderText().startsWith(QStringLiteral("Game arguments"))) field = candidate;
    }
    field->setFocus();
    bool add = true;
    for (auto _ : state) {
        QTest::keyClick(field, add ? Qt::Key_X : Qt::Key_Backspace);
        add = !add;
    }
    report(state, fixture);
}
BENCHMARK(BM_GamePageKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(kestrune::ui::kit::theme::stylesheet());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
