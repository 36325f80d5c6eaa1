// The main window driven as a user drives it, on a three-launcher fixture home, with its
// online flows pointed at a local HTTPS server.

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/service/settings.h"
#include "kestrune/base/version.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/graphics_page.h"
#include "kestrune/ui/pages/library_page.h"
#include "kestrune/ui/pages/settings_page.h"
#include "kestrune/ui/workers/workers.h"
#include "ui/support.h"

#include "support/diag_capture.h"
#include "support/home_fixtures.h"
#include "support/online_fixtures.h"
#include "support/service_home.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <unistd.h>

namespace test_main_window {

using namespace kestrune::ui;
using nlohmann::json;
using testing_support::DiagCapture;
using testing_support::LocalServer;
using testing_support::route;
using testing_support::route_bytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Expected texts are built from the compiled version, so they hold for whatever version the tests
// are built with.
const QString CURRENT = QString::fromLatin1(kestrune::VERSION);
// How long a slow server holds back its last bytes: long enough for every step a test takes
// while the answer is on its way, short enough that no test sits through much of it.
constexpr double SLOW_SECONDS = 0.2;
// The server sends these bytes as the new AppImage. Their digest goes into the checksum list, and
// the installed file is compared with them.
const std::string NEW_APPIMAGE = "new AppImage bytes: #!/bin/sh\n";

// Searches the whole tree below `root`, hidden buttons included, for exactly this text and returns
// the first match. The result is null when there is none, so a caller that clicks at once relies
// on the button being there.
QPushButton* button_with_text(QWidget* root, const QString& text) {
    for (auto* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// Adds the message boxes shown since the last call to `shown`; true once there is one. Safe to
// evaluate again and again, as the waits do after their loop: take_shown() empties the record.
bool collect_shown(std::vector<dialogs::Shown>& shown) {
    auto more = dialogs::take_shown();
    shown.insert(shown.end(), more.begin(), more.end());
    return !shown.empty();
}

// Empty once a timed message has run out, which is how the tests see that it left.
QString shown_status(MainWindow& window) { return window.statusBar()->currentMessage(); }

// The bar is part of the window even while it is hidden, so tests look it up by its object name
// and then ask whether it is visible.
QFrame* update_bar(MainWindow& window) { return window.findChild<QFrame*>(QStringLiteral("updatebar")); }

// The bar holds several widgets; its message is told apart from other labels by being the one with
// word wrap. Null if no label wraps.
QLabel* update_bar_text(MainWindow& window) {
    for (auto* label : update_bar(window)->findChildren<QLabel*>()) {
        if (label->wordWrap()) return label;
    }
    return nullptr;
}

// Only a visible dialog counts. One that has been closed may remain a child of the window until Qt
// deletes it, and must not be taken for a running download.
QProgressDialog* progress_dialog(MainWindow& window) {
    for (auto* dialog : window.findChildren<QProgressDialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// A program on PATH that appends its arguments to a log file.
void fake_program(const fs::path& folder, const std::string& name, const fs::path& log) {
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n";
    fs::permissions(path, fs::perms::owner_all);
}

using kestrune::base::files::sha256_hex;

// A profile as the repository publishes it, for a game of the fixture home.
std::string profile_text(const std::string& app_id, const std::string& name) {
    // The same arguments give the same text, byte for byte, so a stored profile can be compared
    // with this function's result to see whether it is complete.
    return json{{"app_id", app_id}, {"name", name}, {"recommended", "gamemoderun %command%"}}.dump();
}

// Each test prepares the server's answers and the preferences first and then opens its own window,
// because the window acts on them from its start. The server, the keys and the scratch folder are
// shared by the whole run; the home and the window are made anew. Members are destroyed in reverse
// order, so the window goes before the home whose service it uses, and the home before the server.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedEnv> trust_;
    // Releases are signed with a key made for the test, the one the update then trusts.
    std::unique_ptr<testing_support::SigningKey> release_key_;
    // Puts the public half of `release_key_` in the environment for the whole run, so it must be
    // set after the key is made.
    std::unique_ptr<ScopedEnv> trusted_key_;
    // One server for all tests; init() clears its routes and its request log, so request counts
    // start at zero in each test.
    std::unique_ptr<LocalServer> server_;
    std::unique_ptr<testing_support::ServiceHome> home_;
    // Scratch folder for the whole run: it is handed to the sensor setup and also holds the
    // replaceable AppImage, the locked folder and the restart marker. What one test leaves here is
    // there for the next.
    std::unique_ptr<TempDir> quiet_root_;
    // Holds APPIMAGE for the current test: unset by init(), or pointing to the file made by
    // replaceable_appimage().
    std::unique_ptr<ScopedEnv> no_appimage_;
    std::unique_ptr<MainWindow> window_;

    // The service over the fixture home; automatic checks off unless a test wants them.
    void make_service(bool checks_on = false, const testing_support::HomeParts& parts = {}) {
        // The window works on the service inside `home_`, so it has to be gone before that home is
        // replaced.
        window_.reset();
        // The earlier home goes first: it puts its variables back before the new one sets its own.
        home_.reset();
        home_ = std::make_unique<testing_support::ServiceHome>(testing_support::ServiceHomeSetup{.launchers = parts});
        // Set before a window exists, so a window opened later finds the choice already made.
        service().preferences().set_update_checks(checks_on);
    }

    // Fetched through `home_` on each call. A reference kept across make_service() would point to
    // the service of a home that is gone.
    testing_support::Service& service() { return home_->service(); }

    // Both addresses lead to the local server, and the timings keep the program's defaults. Tests
    // change single fields of the returned copy before they pass it to open_window(). With the
    // default first delay of 4 s, an automatic check does not get in the way of a quick test.
    WindowSetup setup() const {
        WindowSetup result;
        result.version_url = server_->url("/site/version.json");
        result.profiles_api = server_->url("/repos/o/r/contents/");
        testing_support::read_no_sensors(result, quiet_root_->path());
        return result;
    }

    // The returned reference lasts until `window_` is reset or replaced. Assigning here builds the
    // new window before it destroys an earlier one, so tests that open a second window first call
    // make_service() or reset `window_`, and the two do not overlap.
    MainWindow& open_window(WindowSetup options) {
        window_ = std::make_unique<MainWindow>(service(), std::move(options));
        // Only the pictures in the fixture home: no test waits for covers looked up online.
        window_->findChild<pages::LibraryPage*>()->set_art_downloads(false);
        // Children of a window that is not shown report themselves as not visible, so the checks
        // on the bar and the dialogs need this.
        window_->show();
        return *window_;
    }
    MainWindow& open_window() { return open_window(setup()); }


    // This replaces the whole route table: after it the server has the version file and nothing
    // else, neither an AppImage nor a checksum list.
    void publish_release(const json& release) {
        server_->set_routes(json::array({route("/site/version.json", release.dump())}));
    }

    // Announces a release through a check the user asked for.
    void offer_release(MainWindow& window, const json& release) {
        publish_release(release);
        // True marks a manual check, so the bar also comes up for a version the user skipped
        // earlier. The wait ends as soon as the bar is visible; 10 s is only the upper limit.
        window.check_for_updates(true);
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
    }

    // An AppImage we may replace, and a release whose AppImage and checksum list the server has.
    fs::path replaceable_appimage(const std::string& appimage_rule_extra = "{}", const std::string& digest = {}) {
        // `appimage_rule_extra` is JSON text that can slow down the AppImage's answer. `digest`
        // takes the place of the true checksum: 64 times 'a', for example, makes the download fail
        // its check. The file lies in a folder of its own that the test may write to, and APPIMAGE
        // names it.
        const fs::path appimage = quiet_root_->path() / "apps" / "Kestrune-x86_64.AppImage";
        testing_support::write_file(appimage, "old AppImage");
        fs::permissions(appimage, fs::perms::owner_all);
        no_appimage_.reset();  // restores the variable first, so the new value is not undone
        no_appimage_ = std::make_unique<ScopedEnv>("APPIMAGE", appimage.c_str());
        // One line as sha256sum writes it: the hex digest, two spaces, the file name.
        const std::string sums = (digest.empty() ? sha256_hex(NEW_APPIMAGE) : digest) + "  Kestrune-x86_64.AppImage\n";
        // The signature is made over the list exactly as served, also when the digest in it is
        // wrong. A test with a wrong digest therefore gets past the signature and fails at the
        // checksum. The signed version text carries the same 99.0 that version.json announces.
        server_->set_routes(json::array({route("/site/version.json", R"({"version": "99.0"})"),
                                         route("/site/SHA256SUMS", sums),
                                         route("/site/SHA256SUMS.minisig", release_key_->sign(sums, "version:99.0")),
                                         route_bytes("/site/Kestrune-x86_64.AppImage", NEW_APPIMAGE,
                                                     json::parse(appimage_rule_extra))}));
        return appimage;
    }

    // A profile repository listing `names`; each file waits `stall_seconds` before its last bytes.
    void publish_profiles(const std::vector<std::string>& names, double stall_seconds = 0) {
        // Builds two things from each name: an entry in the listing, whose download address leads
        // back to this server, and the route that answers there. "4000.json" becomes app id "4000"
        // with the name "Game 4000".
        json listing = json::array();
        json routes = json::array();
        for (const auto& name : names) {
            listing.push_back({{"name", name}, {"type", "file"}, {"download_url", server_->url("/raw/" + name)}});
            const std::string id = fs::path(name).stem().string();
            json extra = json::object();
            // Without a delay the rule stays an empty object and the file is sent in one go.
            if (stall_seconds > 0) extra = {{"stall_after", 10}, {"stall_seconds", stall_seconds}};
            routes.push_back(route("/raw/" + name, profile_text(id, "Game " + id), extra));
        }
        // The listing is not slowed down, so a delay falls on the files alone and a test can tell
        // which of them is in progress.
        routes.push_back(route("/repos/o/r/contents/", listing.dump()));
        server_->set_routes(routes);
    }

    pages::SettingsPage* settings_page(MainWindow& window) { return window.findChild<pages::SettingsPage*>(); }
    pages::LibraryPage* library_page(MainWindow& window) { return window.findChild<pages::LibraryPage*>(); }

private Q_SLOTS:
    // Runs once, before any window or service exists. The certificate and the update key are
    // passed on through environment variables, so they have to be in place before the first
    // request.
    void initTestCase() {
        // The tests close windows; the test program goes on.
        QApplication::setQuitOnLastWindowClosed(false);
        // The local server speaks HTTPS with a certificate made for the tests; the program accepts
        // it only if it knows the authority behind it.
        trust_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", testing_support::test_certificates().ca.c_str());
        release_key_ = std::make_unique<testing_support::SigningKey>();
        trusted_key_ = std::make_unique<ScopedEnv>("KESTRUNE_UPDATE_KEY", release_key_->public_key().c_str());
        server_ = std::make_unique<LocalServer>();
        quiet_root_ = std::make_unique<TempDir>();
    }

    void init() {
        dialogs::reset();
        server_->set_routes(json::array());
        server_->clear_requests();
        // Unset for each test, so that neither the environment the tests were started from nor an
        // earlier test makes the program look like a running AppImage.
        no_appimage_ = std::make_unique<ScopedEnv>("APPIMAGE", nullptr);
        // No window is opened here, because most tests need to set routes, preferences or timings
        // before there is one.
        make_service();
    }

    void cleanup() {
        window_.reset();
        home_.reset();
        // reload_waits_for_the_launcher_flow() installs hooks that refer to its local variables.
        // They must not stay behind once that test has returned.
        desktop::set_launcher_hooks({});
    }

    // The environment variable is put back before the key it was taken from is destroyed.
    void cleanupTestCase() {
        server_.reset();
        trusted_key_.reset();
        release_key_.reset();
    }

    // ---- building ---------------------------------------------------------------------------

    // What the window waits when no test shortens it.
    void the_program_keeps_its_own_timings() {
        // Other tests shorten these values in their own setup, so a changed default would go
        // unnoticed without this check, both in Timings itself and in the setup a window gets.
        const Timings shipped;
        QCOMPARE(shipped.first_check_ms, 4000);
        QCOMPARE(shipped.status_ms, 8000);
        QCOMPARE(WindowSetup().timings.first_check_ms, 4000);
        QCOMPARE(WindowSetup().timings.status_ms, 8000);
    }

    void status_messages_leave_after_their_time() {
        WindowSetup brief = setup();
        // Shortened from 8000 ms. The lower bound at the end follows from it: 5 % early would be
        // 190 ms, and 180 leaves a little room.
        brief.timings.status_ms = 200;
        MainWindow& window = open_window(std::move(brief));
        // The window starts with a message of its own. "Saved." replaces it and must get a full
        // 200 ms for itself.
        QVERIFY(!shown_status(window).isEmpty());
        QElapsedTimer clock;
        clock.start();
        window.status()(QStringLiteral("Saved."));
        QCOMPARE(shown_status(window), QStringLiteral("Saved."));
        KESTRUNE_TRY_VERIFY(shown_status(window).isEmpty(), 5000);
        // Not before its time: the status bar's timer is a coarse one, which may end a
        // twentieth early.
        QVERIFY(clock.elapsed() >= 180);
    }

    void top_bar_tabs_and_first_status() {
        MainWindow& window = open_window();
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrune"));
        // 1000 × 660 at the smallest, unless the screen has less room (the test screen is small).
        const QRect available = window.screen()->availableGeometry();
        // boundedTo() takes the smaller value on each axis. A screen with 800 × 600 free gives 784
        // × 552; one with 1920 × 1080 free leaves 1904 × 1032, so 1000 × 660 stands.
        QCOMPARE(window.minimumSize(), QSize(1000, 660).boundedTo(available.size() - QSize(16, 48)));
        QVERIFY(available.contains(window.frameGeometry()));
        QVERIFY(!window.windowIcon().isNull());

        auto* top = window.findChild<QFrame*>(QStringLiteral("topbar"));
        QVERIFY(top);
        QStringList tabs;
        // The gear is a push button in the same bar, so tabs are told apart by their object name.
        // The comparison that follows also checks their order.
        for (auto* button : top->findChildren<QPushButton*>()) {
            if (button->objectName() == QLatin1String("tab")) tabs << button->text();
        }
        QCOMPARE(tabs, (QStringList{"Games", "Graphics", "Performance", "Tuning"}));
        QPushButton* gear = button_with_text(top, QStringLiteral("⚙"));
        QVERIFY(gear);
        QCOMPARE(gear->toolTip(), QStringLiteral("Settings"));
        QVERIFY(top->findChild<QLabel*>(QStringLiteral("brand")));
        QCOMPARE(top->findChild<QLabel*>(QStringLiteral("brand"))->text(), QStringLiteral("KESTRUNE"));

        QVERIFY(!update_bar(window)->isVisible());
        QCOMPARE(window.current_page(), QStringLiteral("games"));
        QVERIFY(button_with_text(top, QStringLiteral("Games"))->isChecked());
        // Both numbers are read from the service, so only the wording and the launcher names are
        // fixed here.
        QCOMPARE(shown_status(window), QStringLiteral("%1 games from Steam, Heroic, Lutris · %2 community profiles")
                                           .arg(service().library()->list.size())
                                           .arg(service().system_view().profile_count()));
    }

    void without_launchers_the_status_says_so() {
        // With all four parts of the home switched off there is no launcher to be found.
        make_service(false, {false, false, false, false});
        MainWindow& window = open_window();
        QCOMPARE(shown_status(window),
                 QStringLiteral("No game launcher found — install Steam, Heroic or Lutris and open it once."));
    }

    void profile_errors_are_printed_at_start() {
        testing_support::write_file(home_->data_dir() / "profiles" / "broken.json", "{ not json");
        // The broken file was written after the service had started, so the service has to start
        // again to read it.
        home_->restart();
        QVERIFY(!service().system_view().profile_errors().empty());
        // Capturing begins before the window is built, because the lines are printed during its
        // start.
        DiagCapture diag;
        open_window();
        const auto lines = diag.lines();
        // One line for each error. Lines of other parts have another prefix and are not counted.
        QVERIFY(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("[profiles] "); }) ==
                static_cast<long>(service().system_view().profile_errors().size()));
    }

    // A settings file that cannot be read is said at start in one sentence, with the last good
    // copy offered; nothing is saved over it until the user picks a way out.
    void an_unreadable_settings_file_offers_the_last_good_copy() {
        const fs::path file = home_->data_dir() / "settings.json";
        {
            // Makes two generations of the file. The first save has the injected variable and
            // simple mode still on; the second has simple mode off. The last good copy is thus the
            // one with simple mode on, which tells the two apart later.
            kestrune::service::settings::Settings store(file);
            store.set_injected("570", {"DXVK_FRAME_RATE=60"});
            store.save();
            store.set_simple_mode(false);  // a second save keeps the first as the last good copy
        }
        // The comma before the closing brace is what makes this invalid JSON.
        testing_support::write_file(file, "{\"simple_mode\": false,}");
        home_->restart();
        // The answer is queued before the window opens, since the question comes from the window's
        // start and would otherwise find none waiting.
        dialogs::answer_next_choice(-1);  // "Decide later"
        open_window();
        std::vector<dialogs::Shown> shown;
        // The question may come up only after the constructor has returned, so it is waited for
        // and not read at once.
        KESTRUNE_TRY_VERIFY(collect_shown(shown), 5000);
        QCOMPARE(shown.front().kind, QStringLiteral("choose"));
        QVERIFY(shown.front().text.contains(QString::fromStdString(file.string())));
        QCOMPARE(shown.front().buttons.front(), QStringLiteral("Use the last good copy"));
        // No button is disabled, so the last good copy was found and can be chosen.
        QVERIFY(shown.front().disabled.isEmpty());
        // While the problem is unsettled a change of a preference throws instead of saving. The
        // next line proves that the damaged file still has its exact bytes.
        QVERIFY_THROWS_EXCEPTION(kestrune::Error, service().preferences().set_simple_mode(true));
        QCOMPARE(QString::fromStdString(testing_support::read_file(file)), QStringLiteral("{\"simple_mode\": false,}"));

        // The window goes first, so that none is open on the service while it starts again.
        window_.reset();
        home_->restart();
        // Index 0 is the first button, whose text was checked above.
        dialogs::answer_next_choice(0);  // "Use the last good copy"
        open_window();
        // The repair is done by the window after it has opened, so the end of the problem is
        // waited for.
        KESTRUNE_TRY_VERIFY(!service().preferences().settings_problem(), 5000);
        // The damaged file and the second save both said false, so true can only come from the
        // first save.
        QVERIFY(service().preferences().simple_mode());  // the copy from before the last save
        // Saving works again. Reading the file with a fresh Settings object then shows that the
        // injected variable from the copy was written back to disk and is not only in memory.
        service().preferences().set_simple_mode(false);
        QCOMPARE(kestrune::service::settings::Settings(file).injected_for("570"), std::vector<std::string>{"DXVK_FRAME_RATE=60"});
    }

    void tabs_and_gear_switch_pages() {
        MainWindow& window = open_window();
        auto* top = window.findChild<QFrame*>(QStringLiteral("topbar"));
        // "Games" comes last on purpose: it is the page the window starts on, so clicking it first
        // would pass even if the tab did nothing.
        for (const auto& [text, key] : std::vector<std::pair<QString, QString>>{{"Graphics", "graphics"},
                                                                               {"Performance", "performance"},
                                                                               {"Tuning", "tuning"},
                                                                               {"⚙", "settings"},
                                                                               {"Games", "games"}}) {
            QPushButton* button = button_with_text(top, text);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(window.current_page(), key);
            QVERIFY(button->isChecked());
        }
        // Only one button is checked at a time, the gear included.
        QTest::mouseClick(button_with_text(top, QStringLiteral("⚙")), Qt::LeftButton);
        // Clicking the gear must release the tab that was checked before, which the loop alone
        // does not look at.
        QVERIFY(!button_with_text(top, QStringLiteral("Games"))->isChecked());
        // A page asking for the graphics page gets it.
        Q_EMIT library_page(window)->go_graphics();
        // The switch was asked for by a page and not by a click on a tab, so the tab's checked
        // state has to follow the page.
        QCOMPARE(window.current_page(), QStringLiteral("graphics"));
        QVERIFY(button_with_text(top, QStringLiteral("Graphics"))->isChecked());
    }

    void games_tab_returns_from_a_game_to_the_grid() {
        MainWindow& window = open_window();
        pages::LibraryPage* library = library_page(window);
        pages::GamePage* game = library->game_page();
        auto* games_tab = button_with_text(window.findChild<QFrame*>(QStringLiteral("topbar")), QStringLiteral("Games"));

        // On the grid, "Games" leaves it as it is.
        QTest::mouseClick(games_tab, Qt::LeftButton);
        QVERIFY(!game->isVisible());
        QCOMPARE(window.current_page(), QStringLiteral("games"));

        // The game page opens inside the library, so the window is still on "games". A click on
        // the tab must therefore act although the page does not change.
        library->open_game(QStringLiteral("570"));
        QVERIFY(game->isVisible());
        QTest::mouseClick(games_tab, Qt::LeftButton);
        QVERIFY(!game->isVisible());
        QCOMPARE(window.current_page(), QStringLiteral("games"));
        // From another page, "Games" shows the library as it was left.
        library->open_game(QStringLiteral("570"));
        QTest::mouseClick(button_with_text(window.findChild<QFrame*>(QStringLiteral("topbar")), QStringLiteral("Tuning")),
                          Qt::LeftButton);
        QTest::mouseClick(games_tab, Qt::LeftButton);
        // Coming back from another page differs from clicking "Games" while already there: the
        // open game stays open instead of giving way to the grid.
        QVERIFY(game->isVisible());
    }

    // The graphics page always shows the stored choices, also when they changed elsewhere.
    void graphics_tab_shows_the_stored_choices() {
        MainWindow& window = open_window();
        auto* graphics = window.findChild<pages::GraphicsPage*>();
        // A snapshot of the page as text: "1" or "0" for each switch, followed by the current text
        // of each combo box. Two snapshots differ as soon as one control shows something else.
        const auto controls = [graphics] {
            QStringList states;
            for (auto* toggle : graphics->findChildren<kit::widgets::ToggleSwitch*>()) states << QString::number(toggle->isChecked());
            for (auto* combo : graphics->findChildren<QComboBox*>()) states << combo->currentText();
            return states;
        };
        const QStringList before = controls();
        QVERIFY(!before.isEmpty());

        auto features = service().global_features();
        // Flips each on/off choice directly in the service, so the page's own controls are not
        // touched and it has no click to learn from. Choices that are not a bool are left alone.
        for (const auto& [feature, choice] : features.choices()) {
            if (const bool* on = std::get_if<bool>(&choice)) features.set_choice(feature, !*on);
        }
        QTest::mouseClick(button_with_text(window.findChild<QFrame*>(QStringLiteral("topbar")), QStringLiteral("Graphics")),
                          Qt::LeftButton);
        QCOMPARE(window.current_page(), QStringLiteral("graphics"));
        // Switching to the tab is what makes the page read the stored choices again; without that
        // both snapshots would be equal.
        QVERIFY(controls() != before);
    }

    // ---- the release check ------------------------------------------------------------------

    void skipped_release_shows_only_for_a_manual_check() {
        service().preferences().set_update_skipped(std::string("99.0"));
        MainWindow& window = open_window();
        publish_release({{"version", "99.0"}, {"notes", {"Faster"}}});
        window.check_for_updates(false);
        // The time of the check is stored once an answer was received, so it is the sign that the
        // silent check is over. Only then does a hidden bar mean something.
        KESTRUNE_TRY_VERIFY(service().preferences().update_last_check().has_value(), 10000);
        // A little more time for the event loop, in case the bar were to come up after the time is
        // stored.
        QTest::qWait(50);
        QVERIFY(!update_bar(window)->isVisible());

        // "Check now" on the settings page.
        Q_EMIT settings_page(window)->update_check_requested();
        // The text is set while the signal is handled, before an answer can arrive, so it can be
        // compared without a wait.
        QCOMPARE(shown_status(window), QStringLiteral("Checking for a newer version…"));
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        QCOMPARE(update_bar_text(window)->text(),
                 QStringLiteral("<b>Kestrune 99.0 is available</b> &nbsp;·&nbsp; you have %1").arg(CURRENT));
    }

    void an_unskipped_release_shows_for_the_automatic_check() {
        MainWindow& window = open_window();
        publish_release({{"version", "99.0"}});
        window.check_for_updates(false);
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        // An automatic check does not announce itself; that message belongs to a manual one.
        QVERIFY(shown_status(window) != QStringLiteral("Checking for a newer version…"));
        // With value_or(0) a missing time turns into 1970 and fails the comparison that follows. A
        // minute of tolerance covers a slow run.
        const double stored = service().preferences().update_last_check().value_or(0);
        QVERIFY(std::abs(stored - static_cast<double>(QDateTime::currentSecsSinceEpoch())) < 60);
    }

    void whats_new_lists_the_notes_and_the_date() {
        struct Case {
            json release;
            bool has_button;
            QString text;
        };
        // Notes may be a list or one text with line breaks. In the second case the empty line is
        // dropped and "<fast>" is escaped, so it shows as text and not as markup. The date appears
        // only when the release has one, and without notes there is no button.
        const std::vector<Case> cases = {
            {{{"version", "99.0"}, {"released", "2025-01-02"}, {"notes", {"Faster", "Smaller"}}},
             true,
             "<b>Kestrune 99.0</b> (2025-01-02)<ul><li>Faster</li><li>Smaller</li></ul>"},
            {{{"version", "99.0"}, {"notes", "One\n\nTwo <fast>"}},
             true,
             "<b>Kestrune 99.0</b><ul><li>One</li><li>Two &lt;fast&gt;</li></ul>"},
            {{{"version", "99.0"}, {"released", "2025-01-02"}}, false, {}},
        };
        for (const auto& c : cases) {
            // A fresh home and window for each case, so a bar left from the case before cannot
            // satisfy the wait.
            make_service();
            MainWindow& window = open_window();
            offer_release(window, c.release);
            QPushButton* whats_new = button_with_text(update_bar(window), QStringLiteral("What's new"));
            QVERIFY(whats_new);
            // The button exists in each case; it is only hidden when there is nothing to list.
            QCOMPARE(whats_new->isVisible(), c.has_button);
            if (!c.has_button) continue;
            // Empties the record first, so the count after the click covers just the box that the
            // click opened.
            dialogs::take_shown();
            QTest::mouseClick(whats_new, Qt::LeftButton);
            const auto shown = dialogs::take_shown();
            QCOMPARE(shown.size(), 1u);
            QCOMPARE(shown[0].title, QStringLiteral("What's new"));
            QCOMPARE(shown[0].text, c.text);
        }
    }

    void skip_and_dismiss_hide_the_bar() {
        MainWindow& window = open_window();
        offer_release(window, {{"version", "99.0"}});
        QTest::mouseClick(button_with_text(update_bar(window), QStringLiteral("✕")), Qt::LeftButton);
        QVERIFY(!update_bar(window)->isVisible());
        // Closing the bar stores nothing, so the same release can be offered again, as the next
        // step does.
        QVERIFY(!service().preferences().update_skipped().has_value());

        offer_release(window, {{"version", "99.0"}});
        QTest::mouseClick(button_with_text(update_bar(window), QStringLiteral("Skip this version")), Qt::LeftButton);
        QVERIFY(!update_bar(window)->isVisible());
        // Skipping is remembered by version: the stored "99.0" is what a later automatic check
        // compares with.
        QCOMPARE(service().preferences().update_skipped(), std::optional<std::string>("99.0"));
    }

    void newest_version_is_reported() {
        MainWindow& window = open_window();
        // Publishes the version that is running, so there is an answer but nothing newer in it.
        publish_release({{"version", CURRENT.toStdString()}});
        Q_EMIT settings_page(window)->update_check_requested();
        KESTRUNE_TRY_COMPARE(shown_status(window), QStringLiteral("✓  You have the newest version (%1).").arg(CURRENT), 10000);
        // A check that finds nothing new still counts as done and sets the time.
        QVERIFY(service().preferences().update_last_check().has_value());
        QVERIFY(!update_bar(window)->isVisible());
    }

    void a_failed_check_warns_only_when_asked_for() {
        MainWindow& window = open_window();
        DiagCapture diag;
        window.check_for_updates(false);  // nothing published: 404
        // A silent failure shows up only as this printed line, so the test waits for it before it
        // looks for boxes that must not be there.
        KESTRUNE_TRY_VERIFY(diag.text().find("[updates] check failed: ") != std::string::npos, 10000);
        QVERIFY(dialogs::take_shown().empty());
        // A failed check leaves no time behind, so it does not count as one that was made.
        QVERIFY(!service().preferences().update_last_check().has_value());
    }

    void a_failed_manual_check_shows_a_warning() {
        MainWindow& window = open_window();
        // init() left the server without routes, so this check fails as well; this time the user
        // asked for it and gets a box.
        window.check_for_updates(true);
        std::vector<dialogs::Shown> shown;
        KESTRUNE_TRY_VERIFY(collect_shown(shown), 10000);
        QCOMPARE(shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(shown[0].title, QStringLiteral("Could not check for updates"));
        QVERIFY(shown[0].text.startsWith(QStringLiteral("The download site could not be reached:\n\n")));
        // The fixed opening has 41 characters with its two line breaks. More than 45 means that a
        // reason of at least five characters follows it.
        QVERIFY(shown[0].text.size() > 45);
        QVERIFY(!service().preferences().update_last_check().has_value());
    }

    void one_release_check_at_a_time() {
        MainWindow& window = open_window();
        // The answer is held back for 0.2 s, which keeps the first check under way while the next
        // calls are made.
        server_->set_routes(json::array(
            {route("/site/version.json", R"({"version": "99.0"})", {{"stall_after", 5}, {"stall_seconds", SLOW_SECONDS}})}));
        window.check_for_updates(true);
        window.check_for_updates(true);
        window.check_for_updates(false);
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        // The two further calls, one manual and one automatic, sent no request of their own.
        QCOMPARE(server_->requests_for("/site/version.json").size(), 1u);
    }

    void automatic_check_only_when_due() {
        // Checked an hour ago: not due, nothing is asked.
        service().preferences().set_update_checks(true);
        // The time is kept in seconds, so 3600 less than now is an hour ago.
        service().preferences().set_update_last_check(static_cast<double>(QDateTime::currentSecsSinceEpoch() - 3600));
        publish_release({{"version", "99.0"}});
        {
            WindowSetup quick = setup();
            // The check would come 50 ms after the start and the test looks after 100 ms, so an
            // empty log means that it was held back and not that it is still to come.
            quick.timings.first_check_ms = 50;
            open_window(std::move(quick));
            QTest::qWait(100);
            QVERIFY(server_->requests_for("/site/version.json").empty());
        }
        // Never checked: asked once the first check's delay after the window was built has passed
        // (4 seconds in the program), not before.
        make_service(true);
        WindowSetup soon = setup();
        // Long enough to look halfway: after 125 ms nothing may have been asked yet.
        soon.timings.first_check_ms = 250;
        QElapsedTimer clock;
        clock.start();
        MainWindow& window = open_window(std::move(soon));
        QTest::qWait(125);
        QVERIFY(server_->requests_for("/site/version.json").empty());
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        // The clock was started before the window was built, so a check made in time cannot
        // measure less than the 250 ms delay.
        QVERIFY(clock.elapsed() >= 250);
        QCOMPARE(server_->requests_for("/site/version.json").size(), 1u);
    }

    // ---- the update button ------------------------------------------------------------------

    void without_an_appimage_the_button_opens_the_page() {
        // The script stands in for xdg-open and logs the address it was given, so no browser
        // starts. PATH holds only this folder.
        TempDir bin;
        const fs::path log = bin / "opened.log";
        fake_program(bin.path(), "xdg-open", log);
        const ScopedEnv path("PATH", bin.path().c_str());

        // Not an AppImage; then an AppImage whose folder we may not write.
        const fs::path locked = quiet_root_->path() / "locked";
        testing_support::write_file(locked / "Kestrune.AppImage", "x");
        // Replacing a file needs write permission on its folder, not on the file itself, so the
        // folder loses that permission.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        // access() is asked because permission bits alone do not tell: for root it reports the
        // folder as writable all the same.
        const bool root_writes_anyway = ::access(locked.c_str(), W_OK) == 0;
        for (const bool appimage : {false, true}) {
            if (appimage && root_writes_anyway) break;  // permission bits do not stop root
            const ScopedEnv running("APPIMAGE", appimage ? (locked / "Kestrune.AppImage").c_str() : nullptr);
            make_service();
            MainWindow& window = open_window();
            offer_release(window, {{"version", "99.0"}, {"page", "https://example.org/kestrune/99"}});
            // The text tells which way the window chose: "Download" leads to the page, "Update
            // now" replaces the AppImage.
            QPushButton* button = button_with_text(update_bar(window), QStringLiteral("Download"));
            QVERIFY(button);
            QCOMPARE(button->toolTip(), QStringLiteral("Opens https://example.org/kestrune/99"));
            // Removes the log of the round before, so that the address read next was written by
            // this click.
            fs::remove(log);
            QTest::mouseClick(button, Qt::LeftButton);
            KESTRUNE_TRY_COMPARE(QString::fromStdString(testing_support::read_file(log)),
                                 QStringLiteral("https://example.org/kestrune/99\n"), 5000);
            // The browser does the work here: there is no download in the window to follow, and
            // the button stays usable.
            QVERIFY(!progress_dialog(window));
            QVERIFY(button->isEnabled());
        }
        // Gives the folder its write permission back, without which its contents could not be
        // deleted when the scratch folder is cleared.
        fs::permissions(locked, fs::perms::owner_all);
    }

    void update_now_replaces_the_appimage() {
        const fs::path appimage = replaceable_appimage();
        MainWindow& window = open_window();
        window.check_for_updates(true);
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        // APPIMAGE names a file in a writable folder, so the button offers to replace it instead
        // of opening a page.
        QPushButton* button = button_with_text(update_bar(window), QStringLiteral("Update now"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(),
                 QStringLiteral("Downloads the new AppImage and replaces %1.").arg(QString::fromStdString(appimage.string())));

        // Queued before the click, because the question appears on its own once the download is
        // done.
        dialogs::answer_next(false);  // "Restart now?" No
        QTest::mouseClick(button, Qt::LeftButton);
        // The button is disabled within the click itself, so a second click cannot start a second
        // download.
        QVERIFY(!button->isEnabled());
        QProgressDialog* dialog = progress_dialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Updating"));
        QCOMPARE(dialog->labelText(), QStringLiteral("Downloading Kestrune 99.0…"));
        QCOMPARE(dialog->maximum(), 100);

        std::vector<dialogs::Shown> shown;
        KESTRUNE_TRY_VERIFY(collect_shown(shown), 10000);
        QCOMPARE(shown[0].title, QStringLiteral("Update installed"));
        QCOMPARE(shown[0].text, QStringLiteral("Kestrune 99.0 is installed. Restart now to use it?"));
        // The file is already replaced when the question is asked; the answer decides only about
        // the restart.
        QCOMPARE(testing_support::read_file(appimage), NEW_APPIMAGE);
        QVERIFY(!update_bar(window)->isVisible());
        // After a success the button stays disabled, unlike after a failure, where another try
        // must be possible.
        QVERIFY(!button->isEnabled());
        KESTRUNE_TRY_VERIFY(!progress_dialog(window), 5000);
        QVERIFY(window.isVisible());
    }

    void restart_starts_the_new_appimage_and_quits() {
        const fs::path appimage = replaceable_appimage();
        const fs::path marker = quiet_root_->path() / "restarted";
        // The scratch folder is shared by the run, so a marker from before would make the check
        // pass without a restart.
        fs::remove(marker);
        // The "new AppImage" leaves a mark when it is started.
        const std::string script = "#!/bin/sh\necho started > '" + marker.string() + "'\n";
        // The other form of a checksum line, with an asterisk before the name, as sha256sum writes
        // it in binary mode. The tests that use replaceable_appimage() cover the form with two
        // spaces.
        const std::string sums = sha256_hex(script) + " *Kestrune-x86_64.AppImage\n";
        // These routes take the place of those set by replaceable_appimage(), of which only the
        // old file and APPIMAGE remain in use. The script gets its own digest and signature, since
        // its bytes differ.
        server_->set_routes(json::array({route("/site/version.json", R"({"version": "99.0"})"),
                                         route("/site/SHA256SUMS", sums),
                                         route("/site/SHA256SUMS.minisig", release_key_->sign(sums, "version:99.0")),
                                         route_bytes("/site/Kestrune-x86_64.AppImage", script)}));
        MainWindow& window = open_window();
        window.check_for_updates(true);
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        dialogs::answer_next(true);
        QTest::mouseClick(button_with_text(update_bar(window), QStringLiteral("Update now")), Qt::LeftButton);
        // With yes as the answer, the window closing is the sign that the program is on its way
        // out.
        KESTRUNE_TRY_VERIFY(!window.isVisible(), 10000);
        // The new program runs as a process of its own and may write its marker after the window
        // has gone, so this is a separate wait.
        KESTRUNE_TRY_VERIFY(fs::exists(marker), 5000);
        // The new file has mode 0755, although the old one was 0700: everybody may read and start
        // it, and only the owner may write.
        QVERIFY(fs::status(appimage).permissions() == (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                       fs::perms::others_read | fs::perms::others_exec));
    }

    void a_failed_update_says_so_and_allows_another_try() {
        // 64 times 'a' has the form of a SHA-256 digest but belongs to other bytes, so the line
        // can be read and the comparison fails.
        const fs::path appimage = replaceable_appimage("{}", std::string(64, 'a'));
        MainWindow& window = open_window();
        window.check_for_updates(true);
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        QPushButton* button = button_with_text(update_bar(window), QStringLiteral("Update now"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        std::vector<dialogs::Shown> shown;
        KESTRUNE_TRY_VERIFY(collect_shown(shown), 10000);
        QCOMPARE(shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(shown[0].title, QStringLiteral("Update failed"));
        QCOMPARE(shown[0].text, QStringLiteral("The update could not be installed:\n\nThe download doesn't match its SHA-256 "
                                               "checksum, so it was thrown away. Try again later.\n\nYou can also download it "
                                               "from %1")
                                    .arg(QString::fromStdString(kestrune::online::updates::DOWNLOAD_PAGE)));
        // The bar stays and its button can be used again, so the user can try once more without a
        // new check.
        QVERIFY(button->isEnabled());
        QVERIFY(update_bar(window)->isVisible());
        KESTRUNE_TRY_VERIFY(!progress_dialog(window), 5000);
        // The old AppImage is as it was: a download that fails its check does not reach it.
        QCOMPARE(testing_support::read_file(appimage), std::string("old AppImage"));
    }

    // ---- the profile download ---------------------------------------------------------------

    void one_profile_download_at_a_time() {
        // Garry's Mod: no shipped profile has its app id, so the download adds one.
        publish_profiles({"4000.json"}, SLOW_SECONDS);
        MainWindow& window = open_window();
        pages::SettingsPage* settings = settings_page(window);
        // Taken before the download starts, so that the result can be checked as one more than
        // this, whatever number of profiles is shipped.
        const auto before = service().system_view().profile_count();
        Q_EMIT settings->sync_requested();
        QVERIFY(!settings->sync_btn()->isEnabled());
        Q_EMIT settings->sync_requested();
        // Calling the window directly must be refused in the same way as the signal: the disabled
        // button alone would not stop this call.
        window.start_sync();
        // The check mark comes at the end of the whole run, so the request count that follows is
        // final.
        KESTRUNE_TRY_COMPARE(shown_status(window), QStringLiteral("✓  Profiles updated — 1 new, 0 changed."), 10000);
        QVERIFY(settings->sync_btn()->isEnabled());
        QCOMPARE(server_->requests_for("/repos/o/r/contents/").size(), 1u);
        // The view is asked for anew and already counts the new file, so the profiles were read
        // again after the download.
        QCOMPARE(service().system_view().profile_count(), before + 1);
        QVERIFY(fs::exists(service().system_view().profiles_dir() / "4000.json"));
    }

    void profile_errors_are_printed_after_a_download() {
        // The file is valid JSON but a list and not an object, so it fails as a profile and not as
        // JSON.
        server_->set_routes(json::array({route("/repos/o/r/contents/",
                                               json::array({{{"name", "odd.json"}, {"type", "file"},
                                                             {"download_url", server_->url("/raw/odd.json")}}})
                                                   .dump()),
                                         route("/raw/odd.json", R"(["not", "a", "profile"])")}));
        MainWindow& window = open_window();
        // Starts after the window is open, so the lines come from the download and not from the
        // window's start.
        DiagCapture diag;
        window.start_sync();
        // One unusable file does not fail the run: it still ends with the message of success.
        KESTRUNE_TRY_VERIFY(shown_status(window).startsWith(QStringLiteral("✓  Profiles updated")), 10000);
        // A file that is no profile is not stored; the line says why it was skipped.
        QVERIFY(diag.text().find("[profiles] Skipped odd.json") != std::string::npos);
        QVERIFY(!fs::exists(service().system_view().profiles_dir() / "odd.json"));
    }

    void a_failed_profile_download_warns_and_enables_the_button() {
        // The request itself succeeds here; an empty listing is treated as an error of its own and
        // gets its own sentence.
        server_->set_routes(json::array({route("/repos/o/r/contents/", "[]")}));
        MainWindow& window = open_window();
        pages::SettingsPage* settings = settings_page(window);
        Q_EMIT settings->sync_requested();
        QVERIFY(!settings->sync_btn()->isEnabled());
        std::vector<dialogs::Shown> shown;
        KESTRUNE_TRY_VERIFY(collect_shown(shown), 10000);
        QCOMPARE(shown[0].title, QStringLiteral("Could not update profiles"));
        QCOMPARE(shown[0].text, QStringLiteral("The community profiles could not be downloaded:\n\nNo profile files found in the "
                                               "repository.\n\nCheck your internet connection and try again."));
        // The button comes back after a failure as well; otherwise the user could not follow the
        // advice to try again.
        QVERIFY(settings->sync_btn()->isEnabled());
    }

    void progress_texts_reach_the_status_bar() {
        // The delay keeps the first file under way long enough for the wait to see its text before
        // that of the second replaces it. "(1/2)" is the position in the listing and its length.
        publish_profiles({"570.json", "620.json"}, SLOW_SECONDS);
        MainWindow& window = open_window();
        window.start_sync();
        KESTRUNE_TRY_COMPARE(shown_status(window), QStringLiteral("Downloading 570.json (1/2)…"), 10000);
    }

    // ---- closing ----------------------------------------------------------------------------

    void close_stops_the_monitor() {
        MainWindow& window = open_window();
        auto* monitor = window.findChild<workers::MonitorWorker*>();
        QVERIFY(monitor);
        // The thread needs a moment to start. Without this wait the check at the end would also
        // pass for a monitor that had not run at all.
        KESTRUNE_TRY_VERIFY(monitor->isRunning(), 5000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window.close());
        QVERIFY(clock.elapsed() < 2500);
        // The thread has already ended when close() returns, so it cannot report to a window that
        // is being destroyed.
        QVERIFY(!monitor->isRunning());
    }

    void close_during_an_update_download_waits_for_it() {
        // The AppImage's answer stalls for 0.2 s after its first bytes, so the download is still
        // running when the window is closed.
        const fs::path appimage = replaceable_appimage(json{{"stall_after", 8}, {"stall_seconds", SLOW_SECONDS}}.dump());
        MainWindow& window = open_window();
        window.check_for_updates(true);
        KESTRUNE_TRY_VERIFY(update_bar(window)->isVisible(), 10000);
        QTest::mouseClick(button_with_text(update_bar(window), QStringLiteral("Update now")), Qt::LeftButton);
        auto* download = window.findChild<workers::UpdateDownloadWorker*>();
        // The worker is started within the click, so it is found at once and needs no wait.
        QVERIFY(download && download->isRunning());

        QVERIFY(!window.close());  // put off until the download has finished
        QVERIFY(window.isVisible());
        // Nobody calls close() a second time: the window remembers the request and closes itself
        // when the download ends.
        KESTRUNE_TRY_VERIFY(!window.isVisible(), 10000);
        // The download is carried through and installed, not broken off, so the file is the
        // complete new one.
        QCOMPARE(testing_support::read_file(appimage), NEW_APPIMAGE);
        // Nobody is asked to restart a program that is closing.
        QVERIFY(dialogs::take_shown().empty());
    }

    void close_during_a_release_check_does_not_wait() {
        // The answer stalls for 3 s, while closing may take 1 s at most. A close that waited for
        // the check could not stay below that.
        server_->set_routes(json::array(
            {route("/site/version.json", R"({"version": "99.0"})", {{"stall_after", 5}, {"stall_seconds", 3}})}));
        MainWindow& window = open_window();
        window.check_for_updates(true);
        // The request has reached the server, so the check's thread is in the middle of waiting
        // for the answer when the window closes.
        KESTRUNE_TRY_VERIFY(!server_->requests_for("/site/version.json").empty(), 5000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window.close());
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!window.isVisible());
        window_.reset();  // the check's thread outlives the window without harm
        QTest::qWait(100);
    }

    void close_during_a_profile_download_stops_it() {
        const std::vector<std::string> names = {"570.json", "620.json", "292030.json", "1091500.json", "1234.json"};
        // 0.3 s a file: a close that did not stop the download would also sit through the four
        // files after the one in progress.
        constexpr int FILE_MS = 300;
        // Dividing by 1000.0 gives 0.3; dividing two whole numbers would give 0 and take the delay
        // away.
        publish_profiles(names, FILE_MS / 1000.0);
        MainWindow& window = open_window();
        window.start_sync();
        // The first of the five files is under way, so four more would follow it.
        KESTRUNE_TRY_VERIFY(shown_status(window).startsWith(QStringLiteral("Downloading 570.json")), 10000);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!window.close());  // waits for the file in progress
        QVERIFY(window.isVisible());
        KESTRUNE_TRY_VERIFY(!window.isVisible(), 10000);
        // Four files at 300 ms make 1200 ms. A download that ran on would need the rest of the
        // first file and those four, which is more.
        QVERIFY(clock.elapsed() < 4 * FILE_MS);
        // The last file was not even requested, so the list was left early and not just worked
        // through faster.
        QVERIFY(server_->requests_for("/raw/1234.json").empty());
        // Every profile file is either complete or not there.
        for (const auto& name : names) {
            const fs::path file = service().system_view().profiles_dir() / name;
            if (fs::exists(file)) QCOMPARE(testing_support::read_file(file), profile_text(fs::path(name).stem().string(), "Game " + fs::path(name).stem().string()));
        }
        // Stopping because the window closes is no failure, so no warning appears.
        QVERIFY(dialogs::take_shown().empty());
    }

    // ---- a reload while a launcher is being closed ----------------------------------------------

    void reload_waits_for_the_launcher_flow() {
        bool steam_running = true;
        // Steam's close hook only agrees and changes nothing, so the flow keeps polling until the
        // timer function below sets `steam_running` to false. Heroic is reported as not running.
        desktop::set_launcher_hooks({[&steam_running] { return steam_running; }, [] { return true; }, [] { return false; },
                                     [] { return true; }, {.poll_ms = 20}});
        MainWindow& window = open_window();
        // A reload puts another library in place, so comparing with this one tells whether a
        // reload has happened.
        const auto library_before = service().library();
        bool modal_checked = false;
        bool reload_in_wait = false;
        // This runs inside the event loop of ensure_closed(), which has not returned by then. What
        // it sees goes into the two flags and is checked after the flow has ended.
        QTimer::singleShot(20, &window, [&] {
            auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            modal_checked = dialog && dialog->windowModality() == Qt::ApplicationModal;
            // The graphics page applied its choices while a save waits for Steam.
            Q_EMIT window.findChild<pages::GraphicsPage*>()->applied();
            // Five polls of 20 ms: time enough for a reload to happen if it were not held back.
            QTest::qWait(100);
            reload_in_wait = service().library() != library_before;
            // Steam quits only now, so the flow is still waiting whenever this runs.
            steam_running = false;
        });
        dialogs::answer_next(true);
        QVERIFY(desktop::ensure_closed(&window, {kestrune::service::Launcher::steam}, std::nullopt));
        QVERIFY(modal_checked);
        QVERIFY(!reload_in_wait);
        // The reload does not happen inside the flow's last step either; whoever called
        // ensure_closed() still finds the library it started with.
        QVERIFY(service().library() == library_before);
        // The request was put off and not lost: the reload follows once the event loop runs again.
        KESTRUNE_TRY_VERIFY(service().library() != library_before, 5000);
    }
};

KESTRUNE_QTEST(TestMainWindow)

}  // namespace test_main_window

#include "test_main_window.moc"
