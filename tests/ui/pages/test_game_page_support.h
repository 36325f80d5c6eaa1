#pragma once

// What the game page tests share: a page over the three-launcher home, and the small steps a
// user takes on it (clicking a switch, picking a drop-down entry with the keyboard, typing).

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_page.h"

#include "support/home_fixtures.h"
#include "support/service_home.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace test_game_page_support {

namespace fs = std::filesystem;
using kestrune::ui::pages::GamePage;
using kestrune::ui::kit::rows::Row;

// The machine the page runs on.
struct MachineSetup {
    std::set<std::string> programs = {"gamescope", "gamemoderun", "mangohud"};  // found on PATH
    std::set<std::string> layers;  // Vulkan layer manifests present ("vkbasalt", "low_latency")
    std::string gpus;              // "" (nothing detected), "nvidia" (one card), "amd_hybrid"
    // Runs on the seeded data folder before the service reads it.
    std::function<void(const fs::path& data_dir)> prepare_data;
    // Runs on the launchers' files before the service reads them.
    std::function<void(const testing_support::ThreeLaunchers& home)> prepare_home;
};

inline MachineSetup with_gpus(std::string gpus) {
    MachineSetup setup;
    setup.gpus = std::move(gpus);
    return setup;
}

inline MachineSetup without_programs() {
    MachineSetup setup;
    setup.programs = {};
    return setup;
}

inline kestrune::base::process::Lookup programs_lookup(std::set<std::string> programs) {
    return [programs](std::string_view name) -> std::optional<fs::path> {
        if (!programs.count(std::string(name))) return std::nullopt;
        return fs::path("/usr/bin") / std::string(name);
    };
}

// A Steam that runs until it is asked to close, then quits after `quits_after_ms`.
struct StandInSteam {
    bool running = true;
    int quits_after_ms = 30;
    int close_requests = 0;
    std::function<void()> on_close;  // runs when asked, before it quits

    void install() {
        kestrune::ui::desktop::LauncherHooks hooks;
        hooks.steam_running = [this] { return running; };
        hooks.close_steam = [this] {
            ++close_requests;
            if (on_close) on_close();
            QTimer::singleShot(quits_after_ms, [this] { running = false; });
            return true;
        };
        hooks.heroic_running = [this] { return heroic_running; };
        hooks.close_heroic = [this] {
            QTimer::singleShot(quits_after_ms, [this] { heroic_running = false; });
            return true;
        };
        hooks.timings.poll_ms = 10;
        kestrune::ui::desktop::set_launcher_hooks(hooks);
    }
    bool heroic_running = false;
};

// The made-up machine of each `gpus` choice.
inline testing_support::MadeUpMachine machine_of(const std::string& gpus) {
    if (gpus.empty()) return {};
    if (gpus == "nvidia") return testing_support::one_card(testing_support::nvidia_card("0x2584"));
    return testing_support::amd_apu_with_card;
}

class PageFixture : public testing_support::ServiceHome {
public:
    explicit PageFixture(const MachineSetup& setup = {}) : ServiceHome({.machine = machine_of(setup.gpus)}) {
        environment().which = programs_lookup(setup.programs);
        const fs::path layers = root() / "layers";
        fs::create_directories(layers);
        for (const auto& layer : setup.layers) std::ofstream(layers / (layer + ".json")) << "{}";
        if (setup.programs.count("mangohud")) std::ofstream(layers / "MangoHud.json") << "{}";  // its Vulkan layer
        environment().layer_dirs = {layers};
        if (setup.prepare_data) setup.prepare_data(data_dir());
        if (setup.prepare_home) setup.prepare_home(launchers());
        start();
        kestrune::ui::dialogs::reset();
        page = std::make_unique<GamePage>(service().library_view(), [this](const QString& text) { statuses << text; });
        page->resize(1280, 900);
        page->show();
        // Typing counts only in the active window, as on a desktop.
        QApplication::setActiveWindow(page.get());
        (void)QTest::qWaitForWindowActive(page.get());
    }

    ~PageFixture() {
        page.reset();
        kestrune::ui::desktop::set_launcher_hooks({});
    }

    // Opens a game as the library page does.
    void open(const std::string& key) {
        page->load(QString::fromStdString(key), QString::fromStdString(service().editor(key).game().name), {}, {});
    }

    // ---- finding what the user sees

    Row* row(const QString& title) const {
        for (Row* candidate : page->findChildren<Row*>()) {
            if (candidate->title->text() == title) return candidate;
        }
        return nullptr;
    }
    Row* group_row(const QString& group) const {
        for (Row* candidate : page->findChildren<Row*>()) {
            if (candidate->property("group").toString() == group) return candidate;
        }
        return nullptr;
    }
    Row* option_row(const QString& id) const {
        for (Row* candidate : page->findChildren<Row*>()) {
            if (candidate->property("option").toString() == id) return candidate;
        }
        return nullptr;
    }
    QPushButton* button(const QString& text) const {
        for (QPushButton* candidate : page->findChildren<QPushButton*>()) {
            if (candidate->text() == text) return candidate;
        }
        return nullptr;
    }
    QLabel* label_with(const QString& part) const {
        for (QLabel* candidate : page->findChildren<QLabel*>()) {
            if (candidate->text().contains(part)) return candidate;
        }
        return nullptr;
    }
    QLineEdit* field(const QString& placeholder_start) const {
        for (QLineEdit* candidate : page->findChildren<QLineEdit*>()) {
            if (candidate->placeholderText().startsWith(placeholder_start)) return candidate;
        }
        return nullptr;
    }
    QTextEdit* preview_box() const { return page->findChild<QTextEdit*>(); }
    QString preview() const { return preview_box()->toPlainText(); }
    QComboBox* proton_combo() const { return page->findChild<QComboBox*>(QStringLiteral("statCombo")); }
    QString footer_state() const {
        for (QLabel* candidate : page->findChildren<QLabel*>()) {
            if (candidate->objectName() == QStringLiteral("muted") && candidate->parentWidget() &&
                candidate->parentWidget()->objectName() == QStringLiteral("bar")) {
                return candidate->text();
            }
        }
        return {};
    }
    bool shown(QWidget* widget) const { return widget && widget->isVisibleTo(page.get()); }

    // ---- acting as the user

    // Opens the expanders so that rows inside them can be clicked.
    void open_expanders() {
        for (auto* expander : page->findChildren<kestrune::ui::kit::rows::Expander*>()) expander->set_open(true);
    }
    // Scrolls the page until the widget is in view, as a user would before clicking it: a
    // click lands on whatever is under the pointer.
    static void scroll_to(QWidget* target) {
        QCoreApplication::processEvents();  // lay out what was just opened
        for (QWidget* parent = target->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(parent)) {
                area->ensureWidgetVisible(target, 0, 0);
                break;
            }
        }
    }
    static void click_switch(Row* target) {
        QVERIFY2(target, "no such row");
        scroll_to(target->toggle());
        QTest::mouseClick(target->toggle(), Qt::LeftButton);
    }
    static void click(QPushButton* target) {
        QVERIFY2(target, "no such button");
        scroll_to(target);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    // Picks the entry shown as `text` with the arrow keys, as a user would; false when the
    // keys cannot reach it (a disabled entry, an unknown text, a disabled drop-down). The page
    // may show another entry afterwards (choosing "Custom" shows the real profile again).
    static bool choose(QComboBox* combo, const QString& text) {
        const int wanted = combo->findText(text);
        if (wanted < 0 || !combo->isEnabled()) return false;
        if (combo->currentIndex() == wanted) {
            // Picking the entry already shown, from the opened list.
            Q_EMIT combo->activated(wanted);
            return true;
        }
        QSignalSpy activated(combo, &QComboBox::activated);
        combo->setFocus();
        for (int guard = 0; guard < 2 * combo->count() + 2; ++guard) {
            const int before = combo->currentIndex();
            QTest::keyClick(combo, wanted > before ? Qt::Key_Down : Qt::Key_Up);
            for (const auto& call : activated) {
                if (call.at(0).toInt() == wanted) return true;
            }
            if (combo->currentIndex() == before) return false;
        }
        return false;
    }
    static bool choose(Row* target, const QString& text) { return target && choose(target->combo(), text); }
    // Types into a field, one key at a time.
    static void type(QLineEdit* target, const QString& text, bool replace = true) {
        QVERIFY2(target, "no such field");
        target->setFocus();
        if (replace) {
            target->selectAll();
            QTest::keyClick(target, Qt::Key_Backspace);
        }
        QTest::keyClicks(target, text);
    }

    QStringList statuses;
    std::unique_ptr<GamePage> page;
};

// A second service over the same home: what the launchers' files hold now, read afresh.
inline std::unique_ptr<testing_support::Service> fresh_service(const PageFixture& fx) {
    kestrune::service::Environment environment = testing_support::quiet_environment();
    environment.which = programs_lookup({"gamescope", "gamemoderun", "mangohud"});
    environment.layer_dirs = {fx.root() / "layers"};
    return fx.another_service(environment);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_game_page_support
