// The "Proton builds" cards of the settings page and the game page's install entry, over the
// three-launcher home, with the release lists and a small build served by the local HTTPS
// server: what the user clicks, what the cards show, and what lands in the launchers' files.

#include "kestrune/base/files.h"
#include "kestrune/steam/compat.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_model.h"
#include "kestrune/ui/pages/library_page.h"
#include "kestrune/ui/pages/proton_builds_card.h"
#include "kestrune/ui/pages/settings_page.h"
#include "ui/support.h"

#include "support/archive_fixtures.h"
#include "support/heroic_fixtures.h"
#include "support/launcher_reading.h"
#include "support/online_fixtures.h"
#include "support/service_home.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace test_proton_builds_card {

using namespace kestrune::ui;
using namespace testing_support;
using nlohmann::json;
using pages::GamePage;
using pages::ProtonBuildsCard;
using pages::SettingsPage;
using Vendor = kestrune::online::proton_releases::Vendor;

// Steam in the test home starts with GE20 installed and in use; GE21 is the newer build that only
// the local server offers.
const std::string GE20 = "GE-Proton9-20";
const std::string GE21 = "GE-Proton9-21";
// The library calls this game "shortcut:" plus its number, while Steam's compatibility mapping
// uses the bare number. The tests below need both forms.
const QString WINDOWS_APP = QStringLiteral("shortcut:%1").arg(ThreeLaunchers::WINDOWS_APP);

// The home, the server with the release lists and GE-Proton9-21, and the card over them.
struct Home : ServiceHome {
    // OpenSSL takes its CA file from this variable, which lets the client accept the local
    // server's certificate.
    ScopedEnv trust{"SSL_CERT_FILE", test_certificates().ca.c_str()};
    ScopedEnv online{"KESTRUNE_NO_UPDATE_CHECK", nullptr};
    LocalServer server;
    TempDir files;
    // Every status message in the order it arrived. Several can follow one action, so tests look
    // at last() for the final one and contains() for those before it.
    QStringList statuses;

    // archive_extra is merged into the server's rule for the archive, for instance to make the
    // download stall. By default the archive is served without interruption.
    explicit Home(json archive_extra = json::object()) {
        const fs::path archive = files / (GE21 + ".tar.gz");
        // Random bytes, so the download takes a few reads and can be cancelled on the way.
        std::string noise(2 << 20, '\0');
        // A small generator with a fixed seed, so the 2 MiB are the same on every run yet hardly
        // compress. Unsigned overflow wraps, and the top byte of each state is used: the first
        // state is 7 * 1664525 + 1013904223 = 1025555898, whose top byte is 61.
        std::uint32_t state = 7;
        for (auto& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        auto members = proton_build_members(GE21);
        members.push_back({GE21 + "/files/noise", ArchiveMember::Kind::file, noise});
        write_archive(archive, members);
        const auto url = [&](const std::string& name) { return server.url("/dl/" + name); };
        // One release with two assets, the archive and its checksum file, both pointing back at
        // the local server.
        const json ge = json::array({{{"tag_name", GE21},
                                      {"published_at", "2025-01-10T00:00:00Z"},
                                      {"assets", json::array({{{"name", GE21 + ".tar.gz"}, {"browser_download_url", url(GE21 + ".tar.gz")}},
                                                              {{"name", GE21 + ".sha512sum"}, {"browser_download_url", url(GE21 + ".sha512sum")}}})}}});
        json archive_rule = {{"path", "/dl/" + GE21 + ".tar.gz"}, {"file", archive.string()}};
        // update replaces keys of the same name and adds the others, so a test can override path
        // or file as well as add rules.
        archive_rule.update(archive_extra);
        // The archive has to be written by now because its checksum is computed here. The checksum
        // line has the sha512sum layout: hash, two spaces, file name. The second vendor's list is
        // empty, which stands for a vendor with nothing published.
        server.set_routes(json::array({route("/api/repos/GloriousEggroll/proton-ge-custom/releases", ge.dump()),
                                       route("/api/repos/CachyOS/proton-cachyos/releases", "[]"), archive_rule,
                                       route("/dl/" + GE21 + ".sha512sum", sha512_file(archive) + "  " + GE21 + ".tar.gz\n")}));
        // This class has no init slot, so building a Home is what clears the dialogs. Answers
        // therefore have to be queued after it.
        dialogs::reset();
        desktop::LauncherHooks hooks;
        // Keeps a Steam that happens to run on the test machine from affecting the outcome.
        hooks.steam_running = [] { return false; };
        desktop::set_launcher_hooks(hooks);
    }
    // The hooks are global and would otherwise carry over into the next test, including any that
    // refer to a test's local variables.
    ~Home() { desktop::set_launcher_hooks({}); }

    std::unique_ptr<ProtonBuildsCard> card() {
        // The callback keeps a pointer to this Home, so the card has to be destroyed first.
        // Declaring the Home before the card in a test ensures that.
        auto made = std::make_unique<ProtonBuildsCard>(service().proton_builds(), [this](const QString& text) { statuses << text; });
        // Has to come before show(), since showing the card is what starts the request.
        made->set_api(server.url("/api"));
        made->resize(1000, 900);
        made->show();
        // The lists are asked for when the card is first shown.
        (void)QTest::qWaitFor([&] { return !made->releases().empty(); }, 10000);
        return made;
    }

    // The folder Steam reads user-installed builds from; a build's folder appearing or vanishing
    // here is how the tests see an install or a removal.
    fs::path steam_tools() const { return launchers().steam_root / "compatibilitytools.d"; }
};

// Finds a build's row under Steam only, because the same build name can also be listed for Heroic
// or Lutris. Rows replaced by a refresh are flushed first. Fetch the row again after an action
// that changes the list; nullptr means the build is not listed.
kit::rows::Row* build_row(const ProtonBuildsCard& card, const QString& build) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto* row : card.installed_card()->findChildren<kit::rows::Row*>()) {
        if (row->property("build").toString() == build && row->property("launcher") == QStringLiteral("Steam")) return row;
    }
    return nullptr;
}

// Accepts a null row, so the result of build_row can be passed straight in. nullptr comes back
// both for a missing row and for a row without that button.
QPushButton* button_in(QWidget* row, const QString& name) {
    return row ? row->findChild<QPushButton*>(name) : nullptr;
}

class TestProtonBuildsCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lists_builds_with_their_games_and_asks_for_releases() {
        Home home;
        const auto card = home.card();
        QVERIFY(card->latest(Vendor::ge));
        QVERIFY(card->latest_button(Vendor::ge)->isEnabled());
        QVERIFY(!card->latest_button(Vendor::cachy)->isEnabled());  // nothing published
        QCOMPARE(card->list_status()->text(), QStringLiteral("Newest: GE-Proton9-21"));
        // One entry each for Steam, Heroic and Lutris.
        QCOMPARE(card->launcher_choice()->count(), 3);
        // What each drop-down is for, where assistive technology looks for it: its label.
        for (auto* combo : card->findChildren<QComboBox*>()) {
            // relations returns pairs of an interface and its relation; first of the first pair is
            // the label widget's own interface, and its name is the text a screen reader would
            // say.
            const auto labels = QAccessible::queryAccessibleInterface(combo)->relations(QAccessible::Label);
            QVERIFY2(!labels.isEmpty(), qPrintable(combo->objectName()));
            const QString name = labels.first().first->text(QAccessible::Name);
            QVERIFY2(name == QStringLiteral("Install for") || name == QStringLiteral("Release"), qPrintable(name));
        }

        kit::rows::Row* ge = build_row(*card, QString::fromStdString(GE20));
        QVERIFY(ge);
        QVERIFY(ge->subtitle->text().contains(QStringLiteral("GE-Proton · Steam · installed by you")));
        QVERIFY(ge->subtitle->text().contains(QStringLiteral("Used by 2 games")));
        // The folder's size arrives from a worker in place of its placeholder.
        KESTRUNE_TRY_VERIFY(ge->subtitle->text().contains(QStringLiteral("installed by you · 1 MB")), 5000);
        QVERIFY(button_in(ge, QStringLiteral("proton_remove")));
        QVERIFY(!button_in(build_row(*card, QStringLiteral("proton_9")), QStringLiteral("proton_remove")));  // Valve's own

        // The signal carries the library keys of the games first and the build's name second, the
        // same two things LibraryPage::show_only takes.
        QSignalSpy requested(card.get(), &ProtonBuildsCard::games_requested);
        QTest::mouseClick(button_in(ge, QStringLiteral("proton_show_games")), Qt::LeftButton);
        QCOMPARE(requested.size(), 1);
        QStringList keys = requested.first().at(0).toStringList();
        // Sorted because the order of the games is not part of what is checked; "570" comes before
        // "shortcut:" since digits sort before letters.
        keys.sort();
        QCOMPARE(keys, (QStringList{"570", WINDOWS_APP}));
        QCOMPARE(requested.first().at(1).toString(), QString::fromStdString(GE20));
    }

    void installs_the_latest_and_moves_the_older_builds_games_in_one_save() {
        Home home;
        const auto card = home.card();
        // A game page open on a moved game shows its new build once the card says so.
        GamePage page(home.service().library_view(), {});
        // The page is loaded while the game still uses the older build, so the check at the end
        // can only pass if builds_changed refreshed it.
        page.load(QStringLiteral("570"), QStringLiteral("Dota 2"), {}, {});
        connect(card.get(), &ProtonBuildsCard::builds_changed, &page, &GamePage::refresh_proton);
        // Queued before the click, because the question comes up later, while the test is waiting
        // for the installation to finish.
        dialogs::answer_next(true);  // "Move 3 games": two Steam games and a Lutris game on an older GE build
        QTest::mouseClick(card->latest_button(Vendor::ge), Qt::LeftButton);
        QVERIFY(card->installing());
        QVERIFY(card->progress_row()->isVisibleTo(card.get()));
        // Installing and moving are two steps with a status message each, so the end of the
        // installation alone is too early to stop. The isEmpty check guards last(), which needs a
        // non-empty list.
        KESTRUNE_TRY_VERIFY(!card->installing() && !home.statuses.isEmpty() && home.statuses.last().startsWith(QStringLiteral("✓  Moved")), 15000);

        QVERIFY(kestrune::base::files::is_regular(home.steam_tools() / GE21 / "proton"));
        QVERIFY(!card->progress_row()->isVisibleTo(card.get()));
        // Looked up with contains because the message about the moved games follows it.
        QVERIFY(home.statuses.contains(QStringLiteral("✓  Installed GE-Proton9-21 for Steam. Steam lists it after its next start.")));
        QCOMPARE(home.statuses.last(), QStringLiteral("✓  Moved 3 games to GE-Proton9-21."));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Move games to GE-Proton9-21?"));
        QVERIFY(shown[0].text.contains(QStringLiteral("Dota 2")));
        QVERIFY(shown[0].text.contains(QStringLiteral("The Witcher 3")));
        QVERIFY(shown[0].text.contains(QStringLiteral("Steam needs to close for this.")));
        // Lutris, which also runs Steam's builds, reads the new one from the game's own file.
        QCOMPARE(QString::fromStdString(testing_support::lutris_reading(home.launchers().lutris_config, "the-witcher-3-1700000000")["wine_version"].get<std::string>()),
                 QString::fromStdString(GE21));

        // Read back from Steam's own configuration on disk, so this checks what was saved and not
        // just what the card shows.
        const auto mapping = kestrune::steam::get_compat_mapping(home.launchers().steam_root);
        QCOMPARE(QString::fromStdString(mapping.at("570")), QString::fromStdString(GE21));
        QCOMPARE(QString::fromStdString(mapping.at(std::to_string(ThreeLaunchers::WINDOWS_APP))), QString::fromStdString(GE21));
        // Each save of Steam's configuration leaves a backup, so exactly one backup means both
        // Steam games were changed in a single save.
        int backups = 0;
        for (const auto& name : kestrune::base::files::sorted_names(home.launchers().steam_root / "config")) {
            if (name.starts_with("config_backup_")) ++backups;
        }
        QCOMPARE(backups, 1);
        QVERIFY(build_row(*card, QString::fromStdString(GE21)));
        // The older build stays installed after the move; only the mention of its games is gone.
        QVERIFY(!build_row(*card, QString::fromStdString(GE20))->subtitle->text().contains(QStringLiteral("Used by")));
        QCOMPARE(page.findChild<QComboBox*>(QStringLiteral("statCombo"))->currentText(), QString::fromStdString(GE21));
    }

    void cancel_mid_download_leaves_nothing() {
        // The client reads 1 MiB at a time: the first read reports, then the server pauses.
        Home home({{"stall_after", 1200000}, {"stall_seconds", 3}});
        const auto card = home.card();
        QTest::mouseClick(card->latest_button(Vendor::ge), Qt::LeftButton);
        // Waits until bytes have really arrived, so that the cancel hits a running download. The
        // first read of 1048576 bytes fits below the stall at 1200000, while the second would need
        // 2097152 and has to wait for the server.
        KESTRUNE_TRY_VERIFY(card->progress_bar()->value() > 0, 10000);
        QVERIFY(card->progress_row()->subtitle->text().startsWith(QStringLiteral("Downloading: ")));
        card->cancel_install();
        KESTRUNE_TRY_VERIFY(!card->installing(), 10000);
        // Retried for a moment because the message may arrive after installing() has already
        // turned false.
        KESTRUNE_TRY_COMPARE(home.statuses.last(), QStringLiteral("Installation cancelled; nothing was left behind."), 2000);
        // Comparing the whole listing also catches a half-unpacked folder or a leftover archive
        // under some other name.
        QCOMPARE(kestrune::base::files::sorted_names(home.steam_tools()), std::vector<std::string>{GE20});
        // A cancel the user asked for is not an error, so no dialog may appear.
        QVERIFY(dialogs::take_shown().empty());
    }

    void removing_a_build_in_use_sends_its_games_to_the_default() {
        Home home;
        const auto card = home.card();
        // The question is asked during the click itself, so its answer has to be waiting
        // beforehand, and the results can be checked right after the click.
        dialogs::answer_next(true);
        QTest::mouseClick(button_in(build_row(*card, QString::fromStdString(GE20)), QStringLiteral("proton_remove")), Qt::LeftButton);
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Remove GE-Proton9-20?"));
        QVERIFY(shown[0].text.contains(QStringLiteral("Send them back to Steam's default")));
        QVERIFY(!fs::exists(home.steam_tools() / GE20));
        QCOMPARE(home.statuses.last(), QStringLiteral("✓  Removed GE-Proton9-20."));
        // Going back to the default means the game has no entry in the mapping at all, not an
        // entry that names another build.
        QCOMPARE(kestrune::steam::get_compat_mapping(home.launchers().steam_root).count("570"), std::size_t{0});
        QVERIFY(!build_row(*card, QString::fromStdString(GE20)));

        // Refused at the question: nothing changes.
        Home other;
        // A second Home, since the build is already gone from the first. Its constructor resets
        // the dialogs, which is why the refusal is queued after it.
        const auto second = other.card();
        dialogs::answer_next(false);
        QTest::mouseClick(button_in(build_row(*second, QString::fromStdString(GE20)), QStringLiteral("proton_remove")), Qt::LeftButton);
        QVERIFY(fs::exists(other.steam_tools() / GE20));
    }

    void a_heroic_games_build_goes_back_to_heroics_default_once_heroic_closed() {
        Home home;
        const fs::path root = home.launchers().heroic_root;
        // Puts a build of the same name into Heroic's own tools folder and makes one Heroic game
        // use it, so the name exists under two launchers at once.
        const fs::path build = root / "tools" / "proton" / GE20;
        write_file(build / "proton", "#!/usr/bin/env python3\n");
        const json version = {{"bin", (build / "proton").string()}, {"name", "Proton - " + GE20}, {"type", "proton"}};
        write_heroic_game_config(root, "1207664663", json{{"wineVersion", version}}.dump());
        // The files above were written after the service had started; restarting lets it read
        // them.
        home.restart();
        bool heroic_running = true;
        // set_launcher_hooks replaces the whole set, so the Steam hook from Home's constructor has
        // to be given again.
        desktop::LauncherHooks hooks;
        hooks.steam_running = [] { return false; };
        hooks.heroic_running = [&] { return heroic_running; };
        // Returns at once while Heroic counts as running for another 20 ms, much like a program
        // that takes a moment to exit. The removal has to wait for heroic_running to turn false
        // and not rely on the return value.
        hooks.close_heroic = [&] {
            QTimer::singleShot(20, [&] { heroic_running = false; });
            return true;
        };
        // Polling every 10 ms notices the change after about two or three rounds, which keeps the
        // test short.
        hooks.timings.poll_ms = 10;
        desktop::set_launcher_hooks(hooks);
        const auto card = home.card();
        kit::rows::Row* row = nullptr;
        // build_row looks only at Steam's rows, so the Heroic row of the same name is searched for
        // here.
        for (auto* candidate : card->installed_card()->findChildren<kit::rows::Row*>()) {
            if (candidate->property("build").toString() == QString::fromStdString(GE20) &&
                candidate->property("launcher") == QStringLiteral("Heroic")) {
                row = candidate;
            }
        }
        QVERIFY(row);
        QVERIFY(row->subtitle->text().contains(QStringLiteral("The Witcher 3: Wild Hunt")));

        // Two questions come one after the other, and the answers are used in the order they are
        // queued.
        dialogs::answer_next(true);  // "Remove"
        dialogs::answer_next(true);  // close Heroic
        QTest::mouseClick(button_in(row, QStringLiteral("proton_remove")), Qt::LeftButton);
        const auto shown = dialogs::take_shown();
        // Only the first dialog's wording is checked; how many follow it is left open.
        QVERIFY(shown.size() >= 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("Send them back to Heroic's default")), qPrintable(shown[0].text));
        QVERIFY(shown[0].text.contains(QStringLiteral("Heroic needs to close for this.")));
        // Checked straight after the click: by then Heroic has closed, and only after that may its
        // files be changed.
        QVERIFY(!heroic_running);
        QVERIFY(!fs::exists(build));
        QCOMPARE(home.statuses.last(), QStringLiteral("✓  Removed GE-Proton9-20."));
        // Heroic reads the game's build from its defaults again.
        QCOMPARE(QString::fromStdString(testing_support::heroic_reading(root, "1207664663")["wine_version"]["name"].get<std::string>()),
                 QStringLiteral("Wine Default"));
    }

    void moves_a_lutris_games_build_in_its_own_file_without_closing_anything() {
        Home home;
        // Gives Lutris its own copy of GE20, so the list of targets has one that belongs to
        // Lutris. The restart below makes the service see it.
        write_file(home.launchers().lutris_data / "runners" / "proton" / GE20 / "proton", "#!/usr/bin/env python3\n");
        home.restart();
        const auto card = home.card();
        kit::rows::Row* row = nullptr;
        for (auto* candidate : card->installed_card()->findChildren<kit::rows::Row*>()) {
            // No launcher check is needed here because only Lutris has a build with this name.
            if (candidate->property("build").toString() == QStringLiteral("lutris-GE-Proton8-26-x86_64")) row = candidate;
        }
        QVERIFY(row);
        dialogs::answer_next_choice(0);  // Lutris's own GE-Proton9-20 comes first
        QTest::mouseClick(button_in(row, QStringLiteral("proton_move")), Qt::LeftButton);
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), std::size_t{1});  // the pick alone: Lutris may stay open
        QVERIFY(shown[0].text.startsWith(QStringLiteral("1 game uses lutris-GE-Proton8-26-x86_64: The Witcher 3.")));
        QVERIFY(!shown[0].text.contains(QStringLiteral("close")));
        // The singular "1 game" is checked both here and in the question; the Steam tests cover
        // the plural.
        QCOMPARE(home.statuses.last(), QStringLiteral("✓  Moved 1 game to GE-Proton9-20."));
        QCOMPARE(QString::fromStdString(testing_support::lutris_reading(home.launchers().lutris_config, "the-witcher-3-1700000000")["wine_version"].get<std::string>()),
                 QString::fromStdString(GE20));
        // The game's previous settings are kept next to the file as a .bak copy.
        QVERIFY(fs::exists(home.launchers().lutris_config / "games" / "the-witcher-3-1700000000.yml.bak"));
    }

    void moves_every_game_of_a_build_to_the_one_picked() {
        Home home;
        const auto card = home.card();
        kit::rows::Row* ge = build_row(*card, QString::fromStdString(GE20));
        // Answers a choice by its index, where answer_next answers a yes or no question.
        dialogs::answer_next_choice(0);  // the first other build in the list
        QTest::mouseClick(button_in(ge, QStringLiteral("proton_move")), Qt::LeftButton);
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].kind, QStringLiteral("pick"));
        QVERIFY(shown[0].text.startsWith(QStringLiteral("2 games use GE-Proton9-20")));
        // A choice's text has the build's title on the first line and details below it; section
        // cuts at the first line break and keeps what stands before it.
        const QString first = shown[0].buttons.first().section(QLatin1Char('\n'), 0, 0);  // the title line
        QVERIFY(home.statuses.last().startsWith(QStringLiteral("✓  Moved 2 games to ")));
        const auto mapping = kestrune::steam::get_compat_mapping(home.launchers().steam_root);
        // Which build comes first is not fixed here, so the test asks only that both games left
        // GE20 and ended up on the same build.
        QVERIFY(QString::fromStdString(mapping.at("570")) != QString::fromStdString(GE20));
        QCOMPARE(mapping.at("570"), mapping.at(std::to_string(ThreeLaunchers::WINDOWS_APP)));
        // Ties the message to the choice: it has to end with the title that was offered first,
        // plus a full stop. On failure both texts are printed.
        QVERIFY2(home.statuses.last().endsWith(first + QStringLiteral(".")), qPrintable(home.statuses.last() + " / " + shown[0].buttons.join("|")));
    }

    void the_library_shows_only_the_games_of_a_build_until_cleared() {
        Home home;
        pages::LibraryPage library(home.service().library_view(), new GamePage(home.service().library_view(), {}), {});
        library.resize(1280, 900);
        library.show();
        const int all = library.model()->rowCount();
        // There must be more games than the two asked for, or the filter could do nothing and
        // still pass.
        QVERIFY(all > 2);
        // Takes the same keys and build name that the card's games_requested signal sends; the
        // name is only used for the button's text here.
        library.show_only({QStringLiteral("570"), WINDOWS_APP}, QString::fromStdString(GE20));
        QCOMPARE(library.model()->rowCount(), 2);
        QVERIFY(library.only_button()->isVisible());
        QCOMPARE(library.only_button()->text(), QStringLiteral("Using GE-Proton9-20  ✕"));
        QCOMPARE(library.count_label()->text(), QStringLiteral("2 of %1").arg(all));
        // The button that names the filter is also what clears it; afterwards the full count has
        // to be back and the button hidden.
        QTest::mouseClick(library.only_button(), Qt::LeftButton);
        QCOMPARE(library.model()->rowCount(), all);
        QVERIFY(!library.only_button()->isVisible());
    }

    void sits_on_the_settings_page_above_about() {
        Home home;
        SettingsPage page(home.service().system_view(), {});
        // Neither the page nor the card is shown, so no release list is asked for and set_api is
        // not needed.
        page.insert_card(new ProtonBuildsCard(home.service().proton_builds(), {}));
        QStringList titles;
        for (const kit::rows::Section* section : page.findChildren<kit::rows::Section*>()) titles << section->title->text();
        QCOMPARE(titles, (QStringList{"GAME PROFILES", "UPDATES", "OPTIONAL TOOLS", "ABOUT", "PROTON BUILDS", "INSTALLED PROTON BUILDS"}));
        // findChildren lists in creation order; the layout holds the cards above About.
        auto* about = page.about_card();
        auto* proton = page.findChild<ProtonBuildsCard*>();
        QVERIFY(proton->parentWidget() == about->parentWidget());
        auto* lay = about->parentWidget()->layout();
        // The index is compared with About's own position, so cards added further up the page do
        // not break this check.
        QVERIFY(lay->indexOf(proton) == lay->indexOf(about) - 1);
    }

    void the_game_page_offers_and_installs_a_build_steam_lacks() {
        Home home;
        // The release list the settings card kept.
        home.card();
        GamePage page(home.service().library_view(), [&home](const QString& text) { home.statuses << text; });
        page.resize(1280, 900);
        page.show();
        // The game still uses the older build here, so Steam lacks GE21 and the page has something
        // to offer.
        page.load(QStringLiteral("570"), QStringLiteral("Dota 2"), {}, {});
        auto* combo = page.findChild<QComboBox*>(QStringLiteral("statCombo"));
        QVERIFY(combo);
        // Offers sit in the same drop-down as the installed builds and are told apart by the
        // "install:" prefix in their data. findData returns -1 when there is none.
        const int offer = combo->findData(QStringLiteral("install:") + QString::fromStdString(GE21));
        QVERIFY(offer >= 0);
        QCOMPARE(combo->itemText(offer), QStringLiteral("Install GE-Proton9-21…"));
        combo->setCurrentIndex(offer);
        // Changing the index from code does not emit activated, which Qt sends only when the user
        // picks an entry, so the signal is sent by hand.
        Q_EMIT combo->activated(offer);
        // Picking the entry installs the build and then assigns it to the game; the "now uses"
        // message marks the end of both.
        KESTRUNE_TRY_VERIFY(!home.statuses.isEmpty() && home.statuses.last().contains(QStringLiteral("now uses")), 15000);
        QCOMPARE(home.statuses.last(), QStringLiteral("✓  Dota 2 now uses GE-Proton9-21."));
        QCOMPARE(QString::fromStdString(kestrune::steam::get_compat_mapping(home.launchers().steam_root).at("570")),
                 QString::fromStdString(GE21));
        // Once the build is installed, the page has to drop the offer without being loaded again.
        QCOMPARE(combo->findData(QStringLiteral("install:") + QString::fromStdString(GE21)), -1);
    }
};

KESTRUNE_QTEST(TestProtonBuildsCard)

}  // namespace test_proton_builds_card

#include "test_proton_builds_card.moc"
