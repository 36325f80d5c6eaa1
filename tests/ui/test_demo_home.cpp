// The demo home of `./run --demo` holds what it promises: games of every launcher, each
// with its art on disk, launch options, a Proton mapping and play statistics.

#include "ui/support.h"

#include "support/demo_home.h"
#include "support/home_fixtures.h"
#include "support/service_home.h"

#include <QtTest>

namespace test_demo_home {

using kestrune::service::games::Source;

class TestDemoHome : public QObject {
    Q_OBJECT

    std::unique_ptr<testing_support::DemoEnvironment> env_;
    std::unique_ptr<testing_support::Service> service_;

private Q_SLOTS:
    void initTestCase() {
        const auto& demo = testing_support::shared_demo_home();
        env_ = std::make_unique<testing_support::DemoEnvironment>(demo);
        service_ = std::make_unique<testing_support::Service>(demo.data_dir, testing_support::quiet_environment());
    }

    void cleanupTestCase() {
        service_.reset();
        env_.reset();
    }

    void every_launcher_has_games() {
        QCOMPARE(service_->system_view().launchers(), (std::vector<std::string>{"Steam", "Heroic", "Lutris"}));
        std::map<Source, int> counts;
        for (const auto& game : service_->library()->list) ++counts[game.source];
        QCOMPARE(counts[Source::steam], 16);
        QCOMPARE(counts[Source::shortcut], 3);
        QCOMPARE(counts[Source::heroic], 6);
        QCOMPARE(counts[Source::lutris], 4);
        QVERIFY(!service_->library()->find("lutris:4"));  // a DOSBox game: only Wine and Linux games are listed
        QVERIFY(!service_->library()->find("1493710"));  // Steam's own tools are no games
    }

    // Covers and banners come from the launchers' own folders: nothing is downloaded.
    void every_game_has_art_on_disk() {
        const auto art = service_->art_lookup();
        for (const auto& game : service_->library()->list) {
            for (const char* kind : {"cover", "hero"}) {
                if (game.source == Source::lutris && std::string_view(kind) == "hero") continue;  // Lutris keeps covers only
                const auto found = art.find_art(game.key, kind, false);
                QVERIFY2(found && QImage(QString::fromStdString(found->string())).width() > 100,
                         qPrintable(QString::fromStdString(game.key + " " + kind)));
            }
        }
    }

    void launch_options_proton_and_play_time() {
        QVERIFY(QString::fromStdString(service_->editor("1091500").current_string()).contains(QStringLiteral("gamemoderun")));
        const auto tuned = service_->library_view().tuned_ids();
        for (const char* key : {"1091500", "570", "1245620", "1145360"}) QVERIFY2(tuned.count(key), key);
        QVERIFY(!tuned.count("730"));
        QCOMPARE(service_->editor("1245620").proton_for().tool, std::optional<std::string>("GE-Proton9-20"));
        QCOMPARE(service_->editor("1091500").play_stats().last, 1714000000);
        QCOMPARE(service_->editor("1091500").play_stats().minutes, std::optional<std::int64_t>(3121));
    }
};

KESTRUNE_QTEST(TestDemoHome)

}  // namespace test_demo_home

#include "test_demo_home.moc"
