#include "kestrune/heroic/heroic.h"
#include "kestrune/lutris/lutris.h"
#include "kestrune/service/settings.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/graphics_page.h"
#include "ui/support.h"

#include "support/flatpak_fixtures.h"
#include "support/heroic_fixtures.h"
#include "support/home_fixtures.h"
#include "support/service_home.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace test_graphics_page {

using namespace kestrune::ui;
using namespace testing_support;
using pages::GraphicsPage;
using Json = nlohmann::ordered_json;
using namespace std::string_literals;

// The graphics cards of the machine the page is built on.
enum class Gpus { none, amd, intel, nvidia, hybrid };

// Gpus::none leaves the switch and falls through to the empty machine at the end. There is no
// default case, so a compiler that checks enum switches can point out an enumerator added later
// without a machine.
MadeUpMachine machine_of(Gpus gpus) {
    switch (gpus) {
    case Gpus::none:
        break;
    case Gpus::amd:
        return amd_apu_with_card;
    case Gpus::intel:
        // Only boot_vga is set here. The rest of the card comes from FakeGpu's defaults, so this
        // case relies on those defaults describing an Intel card.
        return one_card(FakeGpu{.boot_vga = true});
    case Gpus::nvidia:
        return one_card(nvidia_card("0x2684"));
    case Gpus::hybrid:
        return intel_nvidia_laptop;
    }
    return {};
}

// The three-launcher home on a machine with these cards, the programs the test writes into
// bin(), and the page's status messages.
struct Home : ServiceHome {
    // Messages in the order the page sent them. Tests read the first, the last and those in
    // between, so nothing clears the list between two applies.
    QStringList statuses;

    // Takes the cards first and the launchers second, so a test can leave launchers out by name,
    // as in Home(Gpus::amd, {.steam = false, ...}). Nothing here starts the service: a test may
    // call start() itself, or go straight to page().
    explicit Home(Gpus gpus = Gpus::amd, const HomeParts& parts = {})
        : ServiceHome({.launchers = parts, .machine = machine_of(gpus), .program_folder = true}) {}

    // Builds a new page on each call, over the same service. The status callback captures this
    // Home, so the Home has to outlive the page; tests declare the Home first, which makes it the
    // last to be destroyed.
    std::unique_ptr<GraphicsPage> page() {
        auto& over = service();
        auto made = std::make_unique<GraphicsPage>(over.global_features(), over.machine(), over.launcher_homes().steam_root,
                                                   [this](const QString& text) { statuses << text; });
        made->resize(1000, 900);
        return made;
    }

    // Counts the whole library, opted-out games included. A summary that leaves those out is
    // therefore compared with this number minus the opted-out ones.
    int game_count() { return static_cast<int>(service().library()->list.size()); }

    // Reads the launch options from Steam's files and not from the service, so it shows what an
    // apply really wrote. A game without an entry gives the same empty string as a game with empty
    // options.
    std::string steam_string(const std::string& app_id) const {
        const auto all = kestrune::steam::get_all_launch_options(launchers().steam_root, ThreeLaunchers::USER);
        const auto found = all.find(app_id);
        return found == all.end() ? std::string() : found->second;
    }
    std::string shortcut_string(std::uint32_t id) const {
        for (const auto& s : kestrune::steam::shortcuts::list_shortcuts(launchers().steam_root, ThreeLaunchers::USER)) {
            if (s.appid == id) return s.launch_options;
        }
        // Differs from an empty string, so a shortcut that is gone cannot pass for one without
        // launch options.
        return "<none>";
    }
    std::map<std::string, std::string> heroic_env(const std::string& app) const {
        // The last argument turns parse exceptions off. Text that is not JSON gives a discarded
        // value, which is not an object, and so ends up as an empty map below.
        const Json doc = Json::parse(read_file(launchers().heroic_root / "GamesConfig" / (app + ".json")), nullptr, false);
        std::map<std::string, std::string> out;
        // Both keys are checked before they are used, because [] on a const JSON object must not
        // be given a missing key. The spelling "enviromentOptions" is the one in the game files,
        // as in the Fortnite fixture further down; with the usual spelling this would return an
        // empty map every time.
        if (!doc.is_object() || !doc.contains(app) || !doc[app].contains("enviromentOptions")) return out;
        for (const auto& entry : doc[app]["enviromentOptions"]) out[entry["key"].get<std::string>()] = entry["value"].get<std::string>();
        return out;
    }
    // Returns a fresh, non-const document read from the file. Chained [] on a key that is not
    // there therefore gives null, and the comparison after it fails in the ordinary way.
    Json lutris_yaml(const std::string& configpath) const {
        return kestrune::lutris::read_yaml(launchers().lutris_config / "games" / (configpath + ".yml"));
    }
};

QStringList entry_texts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Picks a drop-down entry the way a click in its list does.
void pick(kit::rows::Row* row, const QString& key) {
    QComboBox* combo = row->combo();
    // The search goes by the entry's stored key, such as "60", and not by its text, "60 FPS". An
    // unknown key gives -1.
    const int index = combo->findData(key);
    // On failure this returns from pick() only. The test is marked as failed, but its next lines
    // still run.
    QVERIFY2(index >= 0, qPrintable(key));
    combo->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated, which Qt keeps for choices made by the user, so
    // it is emitted by hand.
    Q_EMIT combo->activated(index);
}

// Tells the state of the bar from its colour: a row counts as on when the bar's style sheet
// contains the theme's accent colour.
bool bar_on(const kit::rows::Row* row) { return row->bar->styleSheet().contains(kit::theme::P(u"accent_btn")); }

// Rebuilds the summary's rich text exactly, so any change to the page's markup has to be made here
// too. With "60 FPS cap", true and "Not applied yet — 3 games" it gives the bold title, a line
// break, and the note in the warning colour; with false the note is dim.
QString summary_for(const QString& what, bool pending, const QString& note) {
    return QStringLiteral("<b>%1</b><br><span style='color:%2'>%3</span>")
        .arg(what, kit::theme::P(pending ? u"warning" : u"dim"), note);
}

// Clicks "Apply to all games" and waits for the games to be written.
bool apply(GraphicsPage& page) {
    // The spy has to exist before the click, or a signal sent during the click would be lost. That
    // case is covered by the count; otherwise the event loop runs for up to 30 seconds. A disabled
    // button sends nothing, so the result is then false after the full wait.
    QSignalSpy applied(&page, &GraphicsPage::applied);
    QTest::mouseClick(page.apply_btn(), Qt::LeftButton);
    return applied.count() == 1 || applied.wait(30000);
}

// Qt Test runs the private slots as tests, with init() before each one. A slot ending in _data
// supplies the rows for the slot of the same name. The class is declared in a .cpp file, so the
// generated .moc has to be included at the end for Q_OBJECT to link.
class TestGraphicsPage : public QObject {
    Q_OBJECT

    bool steam_running_ = false;

private Q_SLOTS:
    void init() {
        dialogs::reset();
        steam_running_ = false;
        // The hooks are filled by position, so the order of the lambdas matters. The first reads
        // steam_running_ each time it is called, which lets a test "start" Steam after its page
        // has been built. The short timings keep waits for a launcher to a fraction of a second.
        desktop::set_launcher_hooks({[this] { return steam_running_; }, [] { return false; }, [] { return false; },
                                     [] { return true; }, {.poll_ms = 20, .steam_ms = 300, .heroic_ms = 200}});
    }

    // The hooks capture this test object, so they are taken out before it is destroyed.
    void cleanupTestCase() { desktop::set_launcher_hooks({}); }

    void titles_follow_the_vendor_data() {
        QTest::addColumn<Gpus>("gpus");
        QTest::addColumn<QStringList>("titles");
        const QStringList others = {"Frame Rate Target Control", "Performance Overlay", "Image Sharpening", "Anti-Lag",
                                    "FSR 4 Upgrade"};
        // An unknown card gets the same titles as AMD. Intel differs only in the upscaler, NVIDIA
        // in the frame limit, the latency row and the upscaler.
        QTest::newRow("unknown") << Gpus::none << others;
        QTest::newRow("amd") << Gpus::amd << others;
        QTest::newRow("intel") << Gpus::intel
                               << QStringList{"Frame Rate Target Control", "Performance Overlay", "Image Sharpening",
                                              "Anti-Lag", "XeSS Upgrade"};
        QTest::newRow("nvidia") << Gpus::nvidia
                                << QStringList{"Max Frame Rate", "Performance Overlay", "Image Sharpening", "NVIDIA Reflex",
                                               "DLSS Override"};
    }

    void titles_follow_the_vendor() {
        QFETCH(Gpus, gpus);
        QFETCH(QStringList, titles);
        Home home(gpus);
        const auto page = home.page();
        QStringList shown;
        // The ids are in the order of the expected titles, since the two lists are compared
        // position by position.
        for (const char* id : {"frame_limit", "overlay", "sharpening", "low_latency", "upscaler"}) {
            // row() gives null for a row the page does not have, so this check has to come before
            // the title is read.
            QVERIFY(page->row(id));
            shown << page->row(id)->title->text();
        }
        QCOMPARE(shown, titles);
        // Each row explains itself through its "?".
        QVERIFY(page->row("overlay")->help->toolTip().contains(QStringLiteral("Uses MangoHud.")));
        QVERIFY(page->row("frame_limit")->combo());
        QVERIFY(page->row("low_latency")->toggle());
    }

    void the_graphics_card_row_needs_two_cards() {
        Home single(Gpus::nvidia);
        // The page is a temporary and is gone at the end of this statement, well before its Home.
        QVERIFY(!single.page()->row("gpu"));

        Home laptop(Gpus::hybrid);
        const auto page = laptop.page();
        kit::rows::Row* row = page->row("gpu");
        QVERIFY(row);
        QCOMPARE(row->title->text(), QStringLiteral("Graphics Card"));
        // The expected names come from the machine itself, so the test checks which card gets
        // which role without repeating the fixture's card names.
        const auto roles = laptop.service().machine()->gpu_roles();
        QCOMPARE(entry_texts(row->combo()),
                 (QStringList{"Automatic", "High performance · " + QString::fromStdString(roles.at("performance").name),
                              "Power saving · " + QString::fromStdString(roles.at("powersave").name)}));
        QVERIFY(row->combo()->isEnabled());
        QVERIFY(!bar_on(row));

        pick(row, "performance");
        QVERIFY(bar_on(row));
        // A FeatureChoice can be made from text or from a bool. The s suffix makes this a
        // std::string and not a bare character pointer.
        QCOMPARE(laptop.service().global_features().choice("gpu"), kestrune::service::settings::FeatureChoice("performance"s));
        QVERIFY(page->summary()->text().contains(QString::fromStdString(roles.at("performance").name)));
        // "auto" is this row's neutral choice, so the bar goes off as it does for "off" elsewhere.
        pick(row, "auto");
        QVERIFY(!bar_on(row));
    }

    void a_missing_tool_disables_its_row_but_keeps_the_choice() {
        // Nothing is put into this Home's program folder, so MangoHud is not found.
        Home home;
        home.start();
        // Stored before the page is built, because the test is about how a new page shows a choice
        // that cannot take effect.
        home.service().global_features().set_choice("overlay", "detailed"s);
        const auto page = home.page();
        kit::rows::Row* row = page->row("overlay");
        QVERIFY(!row->combo()->isEnabled());
        QVERIFY(!row->title->isEnabled());
        QCOMPARE(row->note->text(), QStringLiteral("Needs MangoHud — see Settings → Optional tools."));
        QVERIFY(!row->note->isHidden());
        // The row is disabled, yet it still shows the stored entry and not "Disabled". The choice
        // can take effect again once the tool is there.
        QCOMPARE(row->combo()->currentData().toString(), QStringLiteral("detailed"));
        QCOMPARE(entry_texts(row->combo()), (QStringList{"Disabled", "Just FPS", "Detailed"}));
        // It adds nothing to the games, so the summary does not claim it.
        QVERIFY(page->summary()->text().startsWith(QStringLiteral("<b>Nothing turned on</b>")));

        Home equipped;
        // The program has to be in the folder before page() is called, since the page is built
        // from what the service finds.
        fake_tool(equipped.bin(), "mangohud");
        const auto ready = equipped.page();
        QVERIFY(ready->row("overlay")->combo()->isEnabled());
        QVERIFY(ready->row("overlay")->note->isHidden());
    }

    // With every game in Steam's Flatpak, the host's MangoHud does not count: the row says which
    // extension the Flatpak needs. With games on the host as well, the row stays on offer and says
    // which launcher's games it does not reach.
    void the_overlay_row_answers_where_the_games_run() {
        const QString missing = QStringLiteral("Needs the Flatpak extension org.freedesktop.Platform.VulkanLayer.MangoHud");
        for (const bool host_games : {false, true}) {
            // Without host games, every launcher on the host is left out and the Flatpak Steam
            // made below is the only one. With them, Heroic is added on the host.
            Home home(Gpus::amd, {.steam = false, .steam_user = false, .heroic = host_games, .lutris = false});
            fake_tool(home.bin(), "mangohud");
            make_small_steam(home.home() / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
            // Both halves are needed: the Steam data under .var/app holds the games, and this
            // installs the Flatpak app itself with its runtime version.
            install_flatpak_app(home.root() / "system/flatpak", "com.valvesoftware.Steam", "23.08");
            const auto page = home.page();
            kit::rows::Row* row = page->row("overlay");
            QCOMPARE(row->combo()->isEnabled(), host_games);
            // The same missing extension is worded in two ways. With host games it is a limit on
            // an enabled row; without them it is the reason the row is disabled.
            QCOMPARE(row->note->text(), host_games ? QStringLiteral("Not for every game. Games in Steam's Flatpak: ") + missing + "."
                                                   : missing + QStringLiteral(" — your games run inside Steam's Flatpak."));
            QVERIFY(!row->note->isHidden());
        }
    }

    void an_uncommon_frame_cap_stays_selectable() {
        Home home;
        home.start();
        home.service().global_features().set_choice("frame_limit", "75"s);
        const auto page = home.page();
        QComboBox* combo = page->row("frame_limit")->combo();
        // A stored value outside the usual caps is given an entry of its own. If it were not, the
        // drop-down would show a cap that differs from the stored one.
        QCOMPARE(combo->currentData().toString(), QStringLiteral("75"));
        QCOMPARE(combo->currentText(), QStringLiteral("75 FPS"));
        const QStringList texts = entry_texts(combo);
        QCOMPARE(texts.first(), QStringLiteral("Disabled"));
        // The extra entry is sorted in by its number, between 60 and 90, and not added at the end.
        QVERIFY(texts.indexOf("60 FPS") < texts.indexOf("75 FPS"));
        QVERIFY(texts.indexOf("75 FPS") < texts.indexOf("90 FPS"));
        QVERIFY(bar_on(page->row("frame_limit")));
    }

    void low_latency_says_why_or_warns() {
        Home unknown(Gpus::none);
        const auto plain = unknown.page();
        // Three cases follow: an unknown card disables the switch and says why, AMD leaves it on
        // offer with a warning, and NVIDIA needs no note.
        QVERIFY(!plain->row("low_latency")->toggle()->isEnabled());
        QCOMPARE(plain->row("low_latency")->note->text(), QStringLiteral("Unknown GPU."));

        // GE-Proton in Steam brings low_latency_layer along.
        Home amd(Gpus::amd);
        const auto page = amd.page();
        QVERIFY(page->row("low_latency")->toggle()->isEnabled());
        QCOMPARE(page->row("low_latency")->note->text(),
                 QStringLiteral("Experimental on AMD/Intel — if the game's Reflex option doesn't appear, turn this off."));

        Home nvidia(Gpus::nvidia);
        QVERIFY(nvidia.page()->row("low_latency")->note->isHidden());
    }

    void switches_store_at_once() {
        Home home;
        const auto page = home.page();
        kit::rows::Row* row = page->row("upscaler");
        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QVERIFY(row->toggle()->isChecked());
        QVERIFY(bar_on(row));
        // A second Settings object over the same file sees only what is on disk, so this proves
        // that the click was saved without an apply.
        const kestrune::service::settings::Settings saved(home.data_dir() / "settings.json");
        QCOMPARE(saved.global_choice("upscaler"), kestrune::service::settings::FeatureChoice(true));
        QVERIFY(page->summary()->text().startsWith(QStringLiteral("<b>Newest upscaler</b>")));
        QVERIFY(page->apply_btn()->isEnabled());

        QTest::mouseClick(row->toggle(), Qt::LeftButton);
        QCOMPARE(kestrune::service::settings::Settings(home.data_dir() / "settings.json").global_choice("upscaler"),
                 kestrune::service::settings::FeatureChoice(false));
        QVERIFY(!bar_on(row));
        // Off is what the games already have, so switching back leaves nothing to apply.
        QVERIFY(!page->apply_btn()->isEnabled());
    }

    void changing_back_says_applied_again() {
        Home home;
        const auto page = home.page();
        const QString games = QStringLiteral("%1 games").arg(home.game_count());
        // Nothing has been applied in this new home, yet it says "Applied": with no feature turned
        // on, the games already match the choices.
        QCOMPARE(page->summary()->text(), summary_for("Nothing turned on", false, "Applied — " + games));
        QVERIFY(!page->apply_btn()->isEnabled());

        pick(page->row("frame_limit"), "60");
        QCOMPARE(page->summary()->text(), summary_for("60 FPS cap", true, "Not applied yet — " + games));
        QVERIFY(page->apply_btn()->isEnabled());

        // The pending state comes from comparing the choices with what the games were last given,
        // not from remembering that something was touched. Going from off to 60 and back therefore
        // needs no apply.
        pick(page->row("frame_limit"), "off");
        QCOMPARE(page->summary()->text(), summary_for("Nothing turned on", false, "Applied — " + games));
        QVERIFY(!page->apply_btn()->isEnabled());
    }

    void the_summary_counts_opted_out_games() {
        Home home;
        home.start();
        const auto library = home.service().library();
        // Opted out before the page is built, so its first summary already counts this game apart.
        home.service().editor(library->list.front().key).set_uses_global(false);
        const auto page = home.page();
        pick(page->row("frame_limit"), "60");
        pick(page->row("sharpening"), "strong");  // no vkBasalt: stored, but not described
        QTest::mouseClick(page->row("upscaler")->toggle(), Qt::LeftButton);
        QCOMPARE(page->summary()->text(),
                 summary_for("60 FPS cap · Newest upscaler", true,
                             QStringLiteral("Not applied yet — %1 games, 1 opted out").arg(home.game_count() - 1)));

        // Every game opted out.
        for (const auto& game : library->list) home.service().editor(game.key).set_uses_global(false);
        // The games were opted out through the service, not on the page, so the page has to be
        // told to count again.
        page->refresh_summary();
        // The closing tag is part of the comparison, so nothing may follow the count.
        QVERIFY(page->summary()->text().endsWith(
            QStringLiteral("Not applied yet — 0 games, %1 opted out</span>").arg(home.game_count())));
    }

    void one_game_is_not_plural() {
        Home home(Gpus::amd, {.steam = false, .steam_user = false, .heroic = false, .lutris = true});
        home.start();
        const auto library = home.service().library();
        // At least two games are needed, so that one can stay in while another is opted out.
        QVERIFY(library->list.size() > 1);
        // Starts at 1 to leave only the first game in. With three games the summary would read "1
        // game, 2 opted out".
        for (size_t i = 1; i < library->list.size(); ++i) home.service().editor(library->list[i].key).set_uses_global(false);
        const auto page = home.page();
        QVERIFY(page->summary()->text().endsWith(
            QStringLiteral("Applied — 1 game, %1 opted out</span>").arg(library->list.size() - 1)));
    }

    void without_a_launcher_nothing_can_be_applied() {
        Home home(Gpus::amd, {.steam = false, .steam_user = false, .heroic = false, .lutris = false});
        const auto page = home.page();
        const auto banners = page->findChildren<QLabel*>();
        const bool warned = std::any_of(banners.begin(), banners.end(), [](const QLabel* label) {
            return label->text() == QStringLiteral("No game launcher was found, so settings can't be applied yet.");
        });
        QVERIFY(warned);
        pick(page->row("frame_limit"), "60");
        QVERIFY(page->summary()->text().contains(QStringLiteral("Not applied yet — 0 games")));
        // A pending choice is not enough to enable the button; there must also be a launcher to
        // write to.
        QVERIFY(!page->apply_btn()->isEnabled());
        // The choice is stored all the same.
        QCOMPARE(home.service().global_features().choice("frame_limit"), kestrune::service::settings::FeatureChoice("60"s));

        // The opposite case: with the launchers present, no label carries the banner's text.
        Home found;
        const auto other = found.page();
        const auto labels = other->findChildren<QLabel*>();
        QVERIFY(std::none_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text().startsWith(QStringLiteral("No game launcher"));
        }));
    }

    void sync_controls_shows_choices_made_elsewhere() {
        Home home;
        const auto page = home.page();
        auto global = home.service().global_features();
        global.set_choice("frame_limit", "144"s);
        global.set_choice("upscaler", true);
        // The page does not follow changes made through the service, so it still shows "off" until
        // sync_controls() reads the choices again.
        QCOMPARE(page->row("frame_limit")->combo()->currentData().toString(), QStringLiteral("off"));
        page->sync_controls();
        QCOMPARE(page->row("frame_limit")->combo()->currentData().toString(), QStringLiteral("144"));
        QVERIFY(bar_on(page->row("frame_limit")));
        QVERIFY(page->row("upscaler")->toggle()->isChecked());
        QVERIFY(page->summary()->text().startsWith(QStringLiteral("<b>144 FPS cap · Newest upscaler</b>")));
    }

    // Switching a feature on and applying reaches every launcher's files; switching it off and
    // applying again leaves them as they were (The Witcher 3 has no block in localconfig.vdf, and
    // the one the first apply creates goes again).
    void apply_on_then_off_end_to_end() {
        Home home;
        // Each entry stands for one shape of launch options: a wrapper before %command%, a bare
        // argument without %command%, and a variable that the frame cap also sets.
        write_localconfig(home.launchers().user_config, {{"1091500", "gamemoderun %command%"},
                                                      {"570", "-novid"},
                                                      {"620", "VKD3D_FRAME_RATE=30 %command%"}});
        write_heroic_game_config(home.launchers().heroic_root, "Fortnite",
                                 R"({"enviromentOptions": [{"key": "VKD3D_FRAME_RATE", "value": "30"}]})");
        // In the layout Heroic's writer keeps, so the file can come back byte for byte.
        const fs::path fortnite = home.launchers().heroic_root / "GamesConfig" / "Fortnite.json";
        write_file(fortnite, Json::parse(read_file(fortnite)).dump(2));
        // The snapshots are taken after the test's own files are written and before the service
        // starts, so they hold exactly what switching off must bring back.
        const auto steam_before = tree_digest(home.launchers().user_config);
        const std::string fortnite_before = read_file(fortnite);
        const std::string plain_wine_before = home.lutris_yaml("plain-wine-1700000008").dump();
        home.start();
        home.service().editor("lutris:9").set_uses_global(false);  // its file is outside Lutris's folder
        // Besides the raw files, each game's state as the service reads it is kept, for the
        // comparison at the end of the test.
        std::map<std::string, kestrune::launch::GameState> states;
        for (const auto& [key, name] : game_list(home.service())) states[key] = home.service().editor(key).read_game();

        const auto page = home.page();
        page->show();
        // This spy stays in place for both applies, which is why it counts 2 after the second one.
        QSignalSpy applied(page.get(), &GraphicsPage::applied);
        pick(page->row("frame_limit"), "60");
        QTest::mouseClick(page->apply_btn(), Qt::LeftButton);
        // The click returns before anything is written: the games are gone through in steps
        // between which the window draws, behind a busy box that keeps the rest of the window
        // from saving a game meanwhile.
        QVERIFY(applied.isEmpty());
        QVERIFY(page->applying());
        QVERIFY(page->busy_box());
        QCOMPARE(QApplication::activeModalWidget(), page->busy_box());
        QCOMPARE(page->busy_box()->windowModality(), Qt::ApplicationModal);
        QVERIFY(!page->apply_btn()->isEnabled());
        page->busy_box()->close();  // cannot be closed halfway
        QVERIFY(page->busy_box()->isVisible());
        QVERIFY(applied.wait(30000));
        QVERIFY(!page->applying());
        // The box may go a moment after the signal, so this keeps trying for a while instead of
        // checking once.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(dialogs::take_shown().empty());
        // The status bar tells how far it got, ending with the outcome.
        const int games = home.game_count();
        QCOMPARE(home.statuses.first(), QStringLiteral("Reading your games (0 of %1)…").arg(games));
        QVERIFY(home.statuses.contains(QStringLiteral("Reading your games (%1 of %1)…").arg(games)));
        const QRegularExpression writing(QStringLiteral("^Writing game settings \\((\\d+) of (\\d+)\\)…$"));
        // Searches from the end, because only the last "Writing" message tells whether the count
        // reached its total.
        const auto last_writing = std::find_if(home.statuses.rbegin(), home.statuses.rend(),
                                               [&](const QString& text) { return writing.match(text).hasMatch(); });
        QVERIFY(last_writing != home.statuses.rend());
        const auto match = writing.match(*last_writing);
        QCOMPARE(match.captured(1), match.captured(2));  // every file
        QVERIFY(home.statuses.last().startsWith(QStringLiteral("✓  Applied to all games — ")));
        QVERIFY(home.statuses.last().endsWith(QStringLiteral(" updated. Start your games as usual.")));
        QVERIFY(page->summary()->text().contains(QStringLiteral("Applied — ")));
        QVERIFY(!page->apply_btn()->isEnabled());

        const std::string cap = "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 ";
        QCOMPARE(home.steam_string("1091500"), cap + "gamemoderun %command%");
        // Options without %command% are arguments for the game. The variables need the placeholder
        // after them, so it is added and -novid moves behind it.
        QCOMPARE(home.steam_string("570"), cap + "%command% -novid");
        // The game's own limit of 30 stays, so only DXVK_CONFIG is added, between that variable
        // and %command%.
        QCOMPARE(home.steam_string("620"), "VKD3D_FRAME_RATE=30 DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" %command%"s);
        QCOMPARE(home.shortcut_string(ThreeLaunchers::WINDOWS_APP), cap + "%command%");
        QCOMPARE(home.heroic_env("Fortnite").at("VKD3D_FRAME_RATE"), "30"s);  // the game's own wins
        QCOMPARE(home.heroic_env("Fortnite").at("DXVK_CONFIG"), "dxgi.maxFrameRate=60;d3d9.maxFrameRate=60"s);
        QCOMPARE(home.heroic_env("1207664663").at("VKD3D_FRAME_RATE"), "60"s);
        QCOMPARE(kestrune::lutris::text_of(home.lutris_yaml("plain-wine-1700000008")["system"]["env"]["VKD3D_FRAME_RATE"]),
                 "60"s);

        pick(page->row("frame_limit"), "off");
        // Turning the limit off is itself a change to apply, as the games still carry the 60 FPS
        // settings.
        QVERIFY(page->apply_btn()->isEnabled());
        QVERIFY(apply(*page));
        // The helper waits on a spy of its own; the one made before the first click has seen both
        // signals.
        QCOMPARE(applied.count(), 2);
        QVERIFY(dialogs::take_shown().empty());

        auto steam_after = tree_digest(home.launchers().user_config);
        // Backup copies made while writing are new files in the same folder. They are left out so
        // that only the launcher's own files are compared.
        std::erase_if(steam_after, [](const auto& entry) { return entry.first.find("_backup_") != std::string::npos; });
        QVERIFY(steam_after == steam_before);
        QCOMPARE(read_file(fortnite), fortnite_before);
        QVERIFY(home.heroic_env("1207664663").empty());
        QCOMPARE(home.lutris_yaml("plain-wine-1700000008").dump(), plain_wine_before);
        // The key is given as the message, so a failure names the game that did not return to its
        // first state.
        for (const auto& [key, state] : states) QVERIFY2(home.service().editor(key).read_game() == state, key.c_str());
    }

    // Other work of the window goes on while the games are written: a timer of the window
    // keeps firing between the click and the end of the apply.
    void the_window_keeps_turning_while_applying() {
        Home home;
        const auto page = home.page();
        page->show();
        pick(page->row("frame_limit"), "60");
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(1);
        QSignalSpy applied(page.get(), &GraphicsPage::applied);
        QTest::mouseClick(page->apply_btn(), Qt::LeftButton);
        // The click is handled without the event loop turning, so the timer cannot have fired yet.
        // Every tick counted below falls after the click has returned.
        QCOMPARE(ticks, 0);
        QVERIFY(applied.wait(30000));
        // More than one tick means that control came back to the event loop repeatedly before the
        // signal. Writing all the games in one go would not allow that.
        QVERIFY(ticks >= 2);
        QCOMPARE(home.steam_string("570"), "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command% -novid"s);
    }

    // A page closed halfway through an apply (the program ending) finishes it first, so the
    // records match the files.
    void closing_halfway_finishes_the_apply() {
        Home home;
        home.start();
        home.service().editor("lutris:9").set_uses_global(false);
        auto page = home.page();
        pick(page->row("frame_limit"), "60");
        QTest::mouseClick(page->apply_btn(), Qt::LeftButton);
        QVERIFY(page->applying());
        // No event loop runs from here on, so whatever is still unwritten has to be finished
        // inside the page's destructor.
        page.reset();
        QVERIFY(!home.service().global_features().global_pending());
        QCOMPARE(home.steam_string("570"), "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command% -novid"s);
        QCOMPARE(kestrune::lutris::text_of(home.lutris_yaml("plain-wine-1700000008")["system"]["env"]["VKD3D_FRAME_RATE"]),
                 "60"s);
        // The service's record of what it added to the game. %command% is on the list because the
        // game's own "-novid" had none; without that entry, switching off could not restore the
        // bare argument.
        QCOMPARE(home.service().editor("570").injected(),
                 (std::vector<std::string>{"DXVK_CONFIG=dxgi.maxFrameRate=60;d3d9.maxFrameRate=60", "VKD3D_FRAME_RATE=60", "%command%"}));
    }

    void a_launcher_left_open_writes_nothing() {
        Home home;
        const auto page = home.page();
        pick(page->row("frame_limit"), "60");
        // Taken after the pick, so that storing the choice does not count as a change made by the
        // apply.
        const auto before = tree_digest(home.home());
        steam_running_ = true;
        // The answer has to be waiting before the click, because the question is asked and
        // answered while the click is handled.
        dialogs::answer_next(false);  // "Cancel" to closing Steam
        QSignalSpy applied(page.get(), &GraphicsPage::applied);
        QTest::mouseClick(page->apply_btn(), Qt::LeftButton);
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].title, QStringLiteral("Steam needs to close"));
        QVERIFY(!page->applying());
        QCOMPARE(applied.count(), 0);
        QVERIFY(tree_digest(home.home()) == before);
        QVERIFY(page->summary()->text().contains(QStringLiteral("Not applied yet")));
        // Cancelling loses nothing: the choice stays pending and the button can be pressed again.
        QVERIFY(page->apply_btn()->isEnabled());
    }

    void a_failed_apply_reports_and_still_reloads() {
        Home home;
        home.start();
        // Every Heroic game's file is damaged.
        for (const auto& game : home.service().library()->list) {
            // The service has to be running first, since the names of the files to damage come
            // from its library.
            if (game.source == kestrune::service::games::Source::heroic) {
                write_file(home.launchers().heroic_root / "GamesConfig" / ((*game.ref)["app_name"].get<std::string>() + ".json"),
                           "{ broken");
            }
        }
        const auto page = home.page();
        pick(page->row("frame_limit"), "60");
        // The applied signal comes even when some games could not be saved, so success here means
        // only that the run has ended. The dialog and the status tell how it went.
        QVERIFY(apply(*page));
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), 1u);
        // The rest was written: a notice naming the games left out, not a failed apply.
        QCOMPARE(shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(shown[0].title, QStringLiteral("Applied, with some games left out"));
        QVERIFY(shown[0].text.contains(QStringLiteral(" games updated, but these could not be saved:\n")));
        // What could be written was.
        QCOMPARE(home.steam_string("570"), "DXVK_CONFIG=\"dxgi.maxFrameRate=60;d3d9.maxFrameRate=60\" VKD3D_FRAME_RATE=60 %command% -novid"s);
        // The tick mark is kept for an apply that reached all the games, so it must not appear
        // after a partial one.
        QVERIFY(!home.statuses.last().startsWith(QStringLiteral("✓")));
        QVERIFY(!page->applying());
    }
};

KESTRUNE_QTEST(TestGraphicsPage)

}  // namespace test_graphics_page

#include "test_graphics_page.moc"
