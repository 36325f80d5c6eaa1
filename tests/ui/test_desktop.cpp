/*
 * Tests the flow that gets launchers closed before settings are saved, and the steps that show a
 * file in its folder. Two FakeLauncher objects sit behind the launcher hooks, and message boxes
 * are answered ahead with answer_next() and read back with take_shown(). The hooks and that record
 * outlive a single test, so init() renews both along with the fakes. The folder test uses shell
 * scripts on PATH instead and reads what they logged.
 */
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "ui/support.h"

#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <fstream>

namespace test_desktop {

using namespace kestrune::ui;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A launcher as the closing flow sees it: running until asked to close, then gone after
// `quits_after_ms` (never when negative).
struct FakeLauncher {
    bool running = true;
    int quits_after_ms = 0;
    int close_requests = 0;
    // Counts how often the flow asked whether this launcher runs; zero proves that the flow did
    // not get as far as this one.
    int checks = 0;

    // The returned function holds `this` and reads the live fields, so the fake must stay at its
    // address while the hooks are installed.
    std::function<bool()> is_running() {
        return [this] {
            ++checks;
            return running;
        };
    }
    std::function<bool()> close() {
        return [this] {
            ++close_requests;
            // Even with 0 ms the timer fires from the event loop, so `running` is still true when
            // the request returns and the flow has to poll.
            if (quits_after_ms >= 0) QTimer::singleShot(quits_after_ms, [this] { running = false; });
            // True says that the request could be made, not that the launcher is gone.
            return true;
        };
    }
};

// A program on PATH that appends its arguments to a log file and exits with `status`.
void fake_program(const std::filesystem::path& folder, const std::string& name, const std::filesystem::path& log, int status) {
    const auto path = folder / name;
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it can be started.
    std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\nexit " << status << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

QString read_log(const std::filesystem::path& log) {
    // A file that does not exist yet reads as empty text, which lets the waits ask before the
    // program has run.
    std::ifstream in(log);
    return QString::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

class TestDesktop : public QObject {
    Q_OBJECT

    FakeLauncher steam_;
    FakeLauncher heroic_;

    // The flow over the stand-ins, polling every 20 ms, with the program's time-outs or these.
    void use_fakes(desktop::CloseTimings timings = {.poll_ms = 20}) {
        desktop::set_launcher_hooks({steam_.is_running(), steam_.close(), heroic_.is_running(), heroic_.close(), timings});
    }

private Q_SLOTS:
    void init() {
        // Assigning over the members keeps their addresses, which the hook functions hold, and
        // sets the counters back to zero.
        steam_ = FakeLauncher{};
        heroic_ = FakeLauncher{};
        dialogs::reset();
        use_fakes();
    }

    // The hooks point into this object's fakes, so they are taken out before the object is
    // destroyed.
    void cleanupTestCase() { desktop::set_launcher_hooks({}); }

    void nothing_to_close_asks_nothing() {
        steam_.running = false;
        QVERIFY(desktop::ensure_closed(nullptr, {kestrune::service::Launcher::steam}, std::nullopt));
        // Lutris counts as closed without a question, and so does an empty list of launchers.
        QVERIFY(desktop::ensure_closed(nullptr, {kestrune::service::Launcher::lutris}, std::nullopt));
        QVERIFY(desktop::ensure_closed(nullptr, {}, std::nullopt));
        QVERIFY(dialogs::take_shown().empty());
    }

    void refusing_steam_leaves_heroic_alone() {
        dialogs::answer_next(false);
        QVERIFY(!desktop::ensure_closed(nullptr, {kestrune::service::Launcher::steam, kestrune::service::Launcher::heroic}, std::nullopt));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].title, QStringLiteral("Steam needs to close"));
        QVERIFY(shown[0].text.startsWith(QStringLiteral("<b>Steam needs to close to save these settings.</b><br><br>")));
        QCOMPARE(steam_.close_requests, 0);
        // Heroic was not even asked whether it runs: a refusal for Steam ends the whole flow.
        QCOMPARE(heroic_.checks, 0);
    }

    void both_launchers_close_in_order() {
        steam_.quits_after_ms = 40;  // two polls
        heroic_.quits_after_ms = 40;
        dialogs::answer_next(true);
        dialogs::answer_next(true);
        QVERIFY(desktop::ensure_closed(nullptr, {kestrune::service::Launcher::steam, kestrune::service::Launcher::heroic}, std::nullopt));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), 2u);
        QCOMPARE(shown[1].title, QStringLiteral("Heroic needs to close"));
        QCOMPARE(steam_.close_requests, 1);
        QCOMPARE(heroic_.close_requests, 1);
    }

    // What the program waits when no test shortens it.
    void the_program_polls_and_waits_its_own_times() {
        const desktop::CloseTimings shipped;
        QCOMPARE(shipped.poll_ms, 200);
        QCOMPARE(shipped.steam_ms, 30000);
        QCOMPARE(shipped.heroic_ms, 20000);
    }

    void a_launcher_that_never_closes_times_out_with_a_warning() {
        use_fakes({.poll_ms = 20, .steam_ms = 100, .heroic_ms = 100});  // 30 s become 0.1 s
        steam_.quits_after_ms = -1;
        dialogs::answer_next(true);
        QVERIFY(!desktop::ensure_steam_closed(nullptr, std::nullopt));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), 2u);
        // Entry 0 is the question that was answered with yes; the warning follows it.
        QCOMPARE(shown[1].kind, QStringLiteral("warning"));
        QCOMPARE(shown[1].title, QStringLiteral("Steam is still open"));
        // The sentence names 30 seconds although this wait lasted 0.1 s: the text does not follow
        // the shortened time.
        QCOMPARE(shown[1].text, QStringLiteral("Steam did not close within 30 seconds. Please close it yourself, then try again."));
    }

    void heroic_time_out_names_its_own_hint() {
        use_fakes({.poll_ms = 20, .steam_ms = 100, .heroic_ms = 100});
        heroic_.quits_after_ms = -1;
        dialogs::answer_next(true);
        QVERIFY(!desktop::ensure_heroic_closed(nullptr));
        QCOMPARE(dialogs::take_shown().back().text,
                 QStringLiteral("Heroic did not close within 20 seconds. Please quit it yourself (tray icon → Quit), then try again."));
    }

    void cancel_in_the_wait_ends_at_the_next_poll() {
        steam_.quits_after_ms = -1;
        dialogs::answer_next(true);
        QElapsedTimer clock;
        // ensure_steam_closed() blocks in its own event loop, so the click has to be planned
        // before the call. After 60 ms, about three polls, the progress dialog is up.
        QTimer::singleShot(60, [&clock] {
            auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->labelText(), QStringLiteral("Waiting for Steam to close…"));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Closing Steam"));
            clock.start();
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
        });
        QVERIFY(!desktop::ensure_steam_closed(nullptr, std::nullopt));
        // A failed check inside the timer function leaves only that function. The clock is valid
        // only if the function got as far as starting it.
        QVERIFY(clock.isValid());
        // The clock starts just before the click, so this is the time from cancel to return;
        // Steam's own limit here is 30 s.
        QVERIFY(clock.elapsed() < 300);
        QCOMPARE(dialogs::take_shown().size(), 1u);  // no warning after a cancel
    }

    void a_shutdown_that_cannot_start_says_so() {
        // The close hook returns false, so the flow ends with a message and does not start
        // waiting.
        desktop::set_launcher_hooks({steam_.is_running(), [] { return false; }, heroic_.is_running(), heroic_.close(),
                                     {.poll_ms = 20}});
        dialogs::answer_next(true);
        QVERIFY(!desktop::ensure_steam_closed(nullptr, std::nullopt));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.back().title, QStringLiteral("Could not close Steam"));
        QCOMPARE(shown.back().text, QStringLiteral("Please close Steam yourself, then try again."));
    }

    void show_in_folder_falls_back_to_opening_the_folder() {
        TempDir tmp;
        const auto bin = tmp / "bin";
        std::filesystem::create_directories(bin);
        const auto opened = tmp / "opened.log";
        const auto asked = tmp / "asked.log";
        fake_program(bin, "xdg-open", opened, 0);
        const auto item = tmp / "games" / "save.dat";
        std::filesystem::create_directories(item.parent_path());
        std::ofstream(item) << "x";
        // PATH holds nothing but this folder, so a real dbus-send is out of reach. The scripts
        // still run: they name /bin/sh in full and use only shell built-ins.
        const ScopedEnv path("PATH", bin.c_str());

        // No file manager service at all: the folder opens.
        QVERIFY(desktop::show_in_folder(item));
        KESTRUNE_TRY_COMPARE(read_log(opened), QString::fromStdString((tmp / "games").string()) + "\n", 5000);

        // The service answers with an error: the folder opens after it.
        std::filesystem::remove(opened);
        // Exit status 1 stands for a service that refuses; the script logs the call before it
        // fails.
        fake_program(bin, "dbus-send", asked, 1);
        QVERIFY(desktop::show_in_folder(item));
        KESTRUNE_TRY_VERIFY(read_log(asked).contains(QStringLiteral("org.freedesktop.FileManager1.ShowItems array:string:file://")),
                            5000);
        KESTRUNE_TRY_COMPARE(read_log(opened), QString::fromStdString((tmp / "games").string()) + "\n", 5000);

        // The service shows the item: nothing else opens.
        std::filesystem::remove(opened);
        std::filesystem::remove(asked);
        fake_program(bin, "dbus-send", asked, 0);
        QVERIFY(desktop::show_in_folder(item));
        KESTRUNE_TRY_VERIFY(read_log(asked).contains(QStringLiteral("save.dat")), 5000);
        // That nothing opens can only be seen by giving it time to happen.
        QTest::qWait(100);
        QVERIFY(!std::filesystem::exists(opened));
    }
};

KESTRUNE_QTEST(TestDesktop)

}  // namespace test_desktop

#include "test_desktop.moc"
