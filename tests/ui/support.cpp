/*
 * Collects the widget test classes and runs them one after another in a single program under one
 * QApplication. Registration happens while static objects are being set up, before main walks the
 * list.
 */
#include "ui/support.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/main_window.h"

#include "support/home_fixtures.h"
#include "support/private_state.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

#include <vector>

namespace testing_support {

namespace {

// A static inside the function is made on first use, so registering works whichever source file is
// initialised first.
std::vector<QtTestFactory>& registered() {
    static std::vector<QtTestFactory> tests;
    return tests;
}

}  // namespace

// The result exists only so that the macro can call this from a static variable's initialiser.
bool register_qtest(QtTestFactory make) {
    registered().push_back(std::move(make));
    return true;
}

const DemoHome& shared_demo_home() {
    // Declared before the demo home, so it is destroyed after it.
    static const TempDir folder;
    static const DemoHome demo = [] {
        DemoHome made = make_demo_home(folder.path());
        make_data_dir(made.data_dir);
        return made;
    }();
    return demo;
}

void launchers_not_running() {
    kestrune::ui::desktop::LauncherHooks hooks;
    hooks.steam_running = [] { return false; };
    hooks.close_steam = [] { return true; };
    hooks.heroic_running = [] { return false; };
    hooks.close_heroic = [] { return true; };
    kestrune::ui::desktop::set_launcher_hooks(hooks);
}

void read_no_sensors(kestrune::ui::WindowSetup& setup, const std::filesystem::path& root) {
    // The lookup passed last finds nothing, whatever name it is asked for.
    setup.monitor.emplace(kestrune::system::gpu_detect::Vendor::unknown, "", (root / "sys").string(), (root / "proc").string(),
                          [](std::string_view) { return std::optional<std::filesystem::path>(); });
}

QImage paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before drawing.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

}  // namespace testing_support

// What QTEST_MAIN does for one widget test class, for every registered class; the exit status
// is non-zero when any class had a failure.
int main(int argc, char** argv) {
    testing_support::use_private_state_folder();
    QApplication app(argc, argv);
    // Keeps font sizes independent of the screen's DPI.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int failed = 0;
    for (const auto& make : testing_support::registered()) {
        const auto test = make();
        // Results are combined bit by bit: 2, 0 and 1 give 3, and a later pass cannot clear an
        // earlier failure.
        failed |= QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}
