/*
 * Builds the settings page on a made-up machine and home folder, then reads its cards as a user
 * would: by row title, subtitle, and the button or label at the row's end. Each test makes a Home,
 * which owns the service, and asks it for a page that works on that service. Clicks go in through
 * real mouse events, and results are read from the widgets, signals, status messages, the settings
 * file and the service. Tests that change the disk do so before building the page, or follow the
 * change with a reload or a press of "Check again".
 */
#include "kestrune/base/version.h"
#include "kestrune/service/settings.h"
#include "kestrune/system/system_check.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/settings_page.h"
#include "ui/support.h"

#include "support/service_home.h"
#include "support/steam_fixtures.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace test_settings_page {

using namespace kestrune::ui;
using namespace testing_support;
using pages::SettingsPage;

// The page puts this sentence after whatever the update row says, so the tests below join it to
// each expected text with one space.
const QString CHECKS = QStringLiteral("Checks github.com once a day; nothing is installed without asking.");

// Chooses the test machine only. It is separate from gpu_detect::Vendor, which the tests pass to
// tool_list.
enum class Vendor { unknown, amd, nvidia };

// An unknown vendor leaves the switch and gets a default-made machine, with no card filled in
// here.
MadeUpMachine machine_of(Vendor vendor) {
    switch (vendor) {
    case Vendor::amd:
        return amd_apu_with_card;
    case Vendor::nvidia:
        return one_card(nvidia_card("0x2684"));
    case Vendor::unknown:
        break;
    }
    return {};
}

// The three-launcher home on the vendor's machine, with the programs the test writes into
// bin(), and the page's status messages.
struct Home : ServiceHome {
    // Filled by the callback that page() hands out. The callback captures this Home, so the Home
    // must outlive its pages and stay where it is; the tests declare it first, which destroys it
    // last.
    QStringList statuses;

    explicit Home(Vendor vendor = Vendor::amd, const HomeParts& parts = {})
        : ServiceHome({.launchers = parts, .machine = machine_of(vendor), .program_folder = true}) {}

    // Every call makes a new page over the same service, so a second call shows what a reopened
    // page would pick up from saved state.
    std::unique_ptr<SettingsPage> page() {
        auto made = std::make_unique<SettingsPage>(service().system_view(), [this](const QString& text) { statuses << text; });
        made->resize(1000, 1400);
        made->show();
        return made;
    }
};

// The rows a card lays out now (rows it replaced may still wait for deletion).
QList<kit::rows::Row*> rows_of(const kit::rows::Section* card) {
    // Replaced rows stay children of the card until their deferred deletion is handled. Without
    // this flush, findChildren would count old and new rows together after a rebuild.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return card->findChildren<kit::rows::Row*>();
}

QStringList titles_of(const kit::rows::Section* card) {
    QStringList titles;
    for (const kit::rows::Row* row : rows_of(card)) titles << row->title->text();
    return titles;
}

// Returns the first match, or null when no row has the title; about_card turns that null into a
// failure naming the title.
kit::rows::Row* row_titled(const kit::rows::Section* card, const QString& title) {
    for (kit::rows::Row* row : rows_of(card)) {
        if (row->title->text() == title) return row;
    }
    return nullptr;
}

// The text beside a tool: "✓ Installed" or the "Get it" button's.
QString tool_state(const kit::rows::Section* card, const QString& title) {
    const kit::rows::Row* row = row_titled(card, title);
    // The control is a button when there is something to get and a plain label when the tool is
    // installed, so the button is tried first.
    if (const auto* button = qobject_cast<const QPushButton*>(row->control)) return button->text();
    return qobject_cast<const QLabel*>(row->control)->text();
}

// Flushes deferred deletions for the same reason as rows_of: a button already replaced must not be
// found and clicked.
QList<QPushButton*> buttons_named(const QWidget* parent, const QString& text) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QPushButton*> found;
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text) found << button;
    }
    return found;
}

// Remembers the web pages the desktop was asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its slot name, so the text "open" has to match the slot below.
    Browser() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // The handler is registered for the whole program, which goes on to run other test classes, so
    // it must not outlive this object.
    ~Browser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

class TestSettingsPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before every test function, so dialog state left by one test does not
    // reach the next.
    void init() { dialogs::reset(); }

    void cards_in_order() {
        Home home;
        const auto page = home.page();
        QStringList titles;
        // Lists all cards found, so an added, missing or reordered card fails the comparison.
        for (const kit::rows::Section* card : page->findChildren<kit::rows::Section*>()) titles << card->title->text();
        QCOMPARE(titles, (QStringList{"GAME PROFILES", "UPDATES", "OPTIONAL TOOLS", "ABOUT"}));
    }

    void profiles_card() {
        Home home;
        const auto page = home.page();
        kit::rows::Row* row = page->profiles_row();
        QCOMPARE(row->title->text(), QStringLiteral("Community game profiles"));
        const size_t count = home.service().system_view().profile_count();
        QVERIFY(count > 0);
        QCOMPARE(row->subtitle->text(),
                 QStringLiteral("%1 games have a profile. Profiles come from the community repository on GitHub and power "
                                "the ✦ Optimize button.")
                     .arg(count));
        // isHidden() asks whether the label itself was hidden, whatever the state of the widgets
        // around it.
        QVERIFY(!row->subtitle->isHidden());
        QCOMPARE(page->sync_btn()->text(), QStringLiteral("Update"));
        QCOMPARE(row->control, page->sync_btn());
        QSignalSpy sync(page.get(), &SettingsPage::sync_requested);
        QTest::mouseClick(page->sync_btn(), Qt::LeftButton);
        QCOMPARE(sync.count(), 1);

        // A download brought new profiles; the window refreshes the page.
        write_file(home.service().system_view().profiles_dir() / "new_game.json",
                   R"({"app_id": "999999990", "name": "New Game", "recommended": {"default": ["gamemode"]}})");
        // The order matters: the file is written, the service reads it, and only then does the
        // page ask again. The row pointer from before is used afterwards, so refresh() has to
        // update that row in place. If the count was 12, the text must now start with "13 games
        // have a profile."
        home.service().reload_profiles();
        page->refresh();
        QVERIFY(row->subtitle->text().startsWith(QStringLiteral("%1 games have a profile.").arg(count + 1)));
    }

    void updates_card() {
        Home home;
        const auto page = home.page();
        kit::rows::Row* row = page->update_row();
        QCOMPARE(row->title->text(), QStringLiteral("Check for a newer version"));
        QCOMPARE(row->subtitle->text(), QStringLiteral("You have version %1. ").arg(kestrune::VERSION) + CHECKS);
        QCOMPARE(page->auto_check()->text(), QStringLiteral("Automatically"));
        QVERIFY(page->auto_check()->isChecked());

        QTest::mouseClick(page->auto_check(), Qt::LeftButton);
        // A fresh Settings object reads the file again, which shows the choice was saved; the next
        // line checks that the running service agrees.
        QVERIFY(!kestrune::service::settings::Settings(home.data_dir() / "settings.json").update_checks());
        QVERIFY(!home.service().preferences().update_checks());

        // Switched off, the box starts unchecked, and "Check now" still asks for a check.
        const auto again = home.page();
        // The first page is still alive here. The new one takes its state from the shared service,
        // not from the other page's box.
        QVERIFY(!again->auto_check()->isChecked());
        QSignalSpy check(again.get(), &SettingsPage::update_check_requested);
        const auto check_now = buttons_named(again.get(), "Check now");
        QCOMPARE(check_now.size(), 1);
        QTest::mouseClick(check_now.front(), Qt::LeftButton);
        QCOMPARE(check.count(), 1);

        QTest::mouseClick(again->auto_check(), Qt::LeftButton);
        QVERIFY(kestrune::service::settings::Settings(home.data_dir() / "settings.json").update_checks());
    }

    void update_text_keeps_the_sentence_about_the_site() {
        Home home;
        const auto page = home.page();
        // Only the news is passed in; the page itself adds the space and the sentence about the
        // site. The second call below shows that new text replaces the old instead of piling up.
        page->set_update_text(QStringLiteral("You have the newest version (%1).").arg(kestrune::VERSION));
        QCOMPARE(page->update_row()->subtitle->text(),
                 QStringLiteral("You have the newest version (%1). ").arg(kestrune::VERSION) + CHECKS);
        page->set_update_text(QStringLiteral("Couldn't reach github.com — try again later."));
        QCOMPARE(page->update_row()->subtitle->text(), QStringLiteral("Couldn't reach github.com — try again later. ") + CHECKS);
        QVERIFY(!page->update_row()->subtitle->isHidden());
    }

    // QtTest runs tools_follow_the_vendor once for each row here. The column names must match the
    // names given to QFETCH.
    void tools_follow_the_vendor_data() {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("count");
        // Seven tools are listed on any of these machines. An NVIDIA or AMD card adds one of its
        // own at the end, making eight; an unknown vendor stays at seven, ending with NTSync.
        QTest::newRow("nvidia") << Vendor::nvidia << "NVIDIA driver tools" << 8;
        QTest::newRow("amd") << Vendor::amd << "low_latency_layer" << 8;
        QTest::newRow("unknown") << Vendor::unknown << "NTSync (kernel)" << 7;
    }

    void tools_follow_the_vendor() {
        QFETCH(Vendor, vendor);
        QFETCH(QString, last);
        QFETCH(int, count);
        Home home(vendor);
        // This makes MangoHud count as fully installed, unlike the bare script in the next test,
        // which leaves a gap.
        fake_tool(home.bin(), "mangohud");
        const auto page = home.page();
        const QStringList titles = titles_of(page->tools_card());
        QCOMPARE(titles.size(), count);
        QCOMPARE(titles.first(), QStringLiteral("Steam"));
        QCOMPARE(titles.last(), last);
        QCOMPARE(tool_state(page->tools_card(), "MangoHud"), QStringLiteral("✓ Installed"));
        // The home holds a Steam root, which counts though no `steam` program is on the path.
        QCOMPARE(tool_state(page->tools_card(), "Steam"), QStringLiteral("✓ Installed"));
        QCOMPARE(row_titled(page->tools_card(), "MangoHud")->subtitle->text(),
                 QStringLiteral("Shows the FPS and stats overlay in games."));
    }

    // A tool partly installed (MangoHud's program without its Vulkan layer) says what is missing
    // instead of what it does, and still offers the page to get it.
    void a_partly_installed_tool_says_what_is_missing() {
        Home home;
        // Only the program is written, so the machine records an entry for "mangohud" in
        // tool_gaps, and the row shows that text in place of the description.
        write_script(home.bin(), "mangohud", "exit 0");
        const auto page = home.page();
        QCOMPARE(tool_state(page->tools_card(), "MangoHud"), QStringLiteral("Get it  ↗"));
        const QString text = row_titled(page->tools_card(), "MangoHud")->subtitle->text();
        QCOMPARE(text, QString::fromStdString(home.service().machine()->tool_gaps.at("mangohud")));
        QVERIFY2(text.contains(QStringLiteral("Vulkan layer")), qPrintable(text));
        // A tool with nothing of it installed keeps its description.
        const auto tools = kestrune::system::system_check::tool_list(home.service().machine()->tools, kestrune::system::gpu_detect::Vendor::amd);
        // Looked up by id so the test does not depend on the tool's place in the list. The vendor
        // given to tool_list matches Home's default AMD machine.
        const auto vkbasalt = std::find_if(tools.begin(), tools.end(), [](const auto& tool) { return tool.id == "vkbasalt"; });
        QCOMPARE(row_titled(page->tools_card(), "vkBasalt")->subtitle->text(), QString::fromStdString(vkbasalt->why));
    }

    // Steam counts as installed in any flavour: none, a Flatpak Steam's root, the Flatpak app
    // alone without a library yet.
    void steam_counts_in_any_flavour() {
        {
            // The temporary page lives until the whole statement ends, and tool_state returns its
            // text by value, so nothing here points into a destroyed page.
            Home none(Vendor::amd, {.steam = false, .steam_user = false, .heroic = false, .lutris = false});
            QCOMPARE(tool_state(none.page()->tools_card(), "Steam"), QStringLiteral("Get it  ↗"));
        }
        {
            Home flatpak(Vendor::amd, {.steam = false, .steam_user = false, .heroic = false, .lutris = false});
            // The folder has to exist before page() is called, because the list is read once the
            // page is made and nothing here presses "Check again".
            make_steam_root(flatpak.home() / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
            QCOMPARE(tool_state(flatpak.page()->tools_card(), "Steam"), QStringLiteral("✓ Installed"));
        }
        {
            Home app_only(Vendor::amd, {.steam = false, .steam_user = false, .heroic = false, .lutris = false});
            // Only the Flatpak app's metadata is written, under the test's own system folder and
            // with no Steam root, so the app alone has to be enough.
            write_file(app_only.root() / "system/flatpak/app/com.valvesoftware.Steam/x86_64/stable/active/metadata",
                       "[Application]\nruntime=org.freedesktop.Platform/x86_64/23.08\n");
            QCOMPARE(tool_state(app_only.page()->tools_card(), "Steam"), QStringLiteral("✓ Installed"));
        }
    }

    void get_it_opens_the_tools_page() {
        Home home;
        // No xdg-open to find, so the page goes to the desktop's URL handler, answered here.
        const TempDir no_programs;
        const ScopedEnv path("PATH", no_programs.path().c_str());
        // Must be in place before the click, or the link would go to whatever handler the desktop
        // has.
        Browser browser;
        const auto page = home.page();
        auto* button = qobject_cast<QPushButton*>(row_titled(page->tools_card(), "vkBasalt")->control);
        QTest::mouseClick(button, Qt::LeftButton);
        const auto tools = kestrune::system::system_check::tool_list(home.service().machine()->tools, kestrune::system::gpu_detect::Vendor::amd);
        const auto vkbasalt = std::find_if(tools.begin(), tools.end(), [](const auto& tool) { return tool.id == "vkbasalt"; });
        // Comparing the whole list also proves that one click opens exactly one page.
        QCOMPARE(browser.opened, (QList<QUrl>{QUrl(QString::fromStdString(vkbasalt->url))}));
    }

    void check_again_rebuilds_the_list_once() {
        Home home;
        const auto page = home.page();
        QCOMPARE(tool_state(page->tools_card(), "GameMode"), QStringLiteral("Get it  ↗"));
        // GameMode is not looked for under its own name alone: a program called game-performance
        // also makes it count as installed.
        write_script(home.bin(), "game-performance", "exit 0");
        for (int press = 0; press < 2; ++press) {
            // The button is looked up afresh for each press, since the rebuild may have replaced
            // the one pressed before.
            const auto again = buttons_named(page->tools_card(), "Check again");
            QCOMPARE(again.size(), 1);
            QTest::mouseClick(again.front(), Qt::LeftButton);
        }
        QCOMPARE(buttons_named(page->tools_card(), "Check again").size(), 1);
        // The card's own count and the rows really present must agree. Two rebuilds that only
        // appended would give 24 instead of 8.
        QCOMPARE(page->tools_card()->row_count(), 8);
        QCOMPARE(rows_of(page->tools_card()).size(), 8);
        QCOMPARE(tool_state(page->tools_card(), "GameMode"), QStringLiteral("✓ Installed"));
        QCOMPARE(home.statuses.last(),
                 QStringLiteral("Checked your tools again. Restart the app to unlock newly installed ones everywhere."));
        // The press must renew the service's machine too, not just the text on the card.
        QVERIFY(home.service().machine()->has_tool("gamemode"));
        // The "Check again" button comes last in the card.
        const auto* lay = page->tools_card()->rows_lay;
        QCOMPARE(lay->itemAt(lay->count() - 1)->widget(), buttons_named(page->tools_card(), "Check again").front());
    }

    void about_card() {
        // Heroic is left out so that one launcher row has to read "Not found" while the other two
        // show their folders.
        Home home(Vendor::amd, {.steam = true, .steam_user = true, .heroic = false, .lutris = true});
        const auto page = home.page();
        // Describes the computer the test runs on, so the expected text comes from the same call
        // instead of being fixed.
        const auto summary = kestrune::system::system_check::system_summary();
        const auto& homes = home.service().launcher_homes();
        const std::pair<QString, QString> expected[] = {
            {"Kestrune", QStringLiteral("Version %1").arg(kestrune::VERSION)},
            {"Licence", "GPL-3.0-or-later: free software you may share and change"},
            {"Graphics card", QString::fromStdString(home.service().machine()->gpu.name)},
            {"System", QString::fromStdString(summary.os + " · kernel " + summary.kernel)},
            {"Steam", QString::fromStdString(homes.steam_root->string())},
            {"Heroic", "Not found"},
            {"Lutris", QString::fromStdString(homes.lutris->data_dir.string())},
            {"Data folder", QString::fromStdString(home.data_dir().string())},
        };
        // The loop below finds only the rows it expects; this count catches an extra one.
        QCOMPARE(rows_of(page->about_card()).size(), static_cast<qsizetype>(std::size(expected)));
        for (const auto& [title, value] : expected) {
            const kit::rows::Row* row = row_titled(page->about_card(), title);
            QVERIFY2(row, qPrintable(title));
            const auto* text = qobject_cast<const QLabel*>(row->control);
            QCOMPARE(text->text(), value);
            QCOMPARE(text->objectName(), QStringLiteral("muted"));
            QVERIFY(text->wordWrap());
        }
        // The table above takes the card's name from the machine itself and would match even an
        // empty name, so the name is pinned here.
        QCOMPARE(QString::fromStdString(home.service().machine()->gpu.name), QStringLiteral("AMD Radeon RX 7900 XTX"));
    }
};

// Starting this static value registers the class before main runs. The moc file is included at the
// end because the Q_OBJECT classes are defined in this source file.
KESTRUNE_QTEST(TestSettingsPage)

}  // namespace test_settings_page

#include "test_settings_page.moc"
