// The program proper, loaded by the small launcher in main.cpp so that a missing library
// becomes a readable message instead of the dynamic loader's failure. The window-less
// self-test lives in selftest.cpp, a library without the GUI toolkit.

#include "kestrune/service/service.h"
#include "kestrune/base/paths.h"
#include "app/selfcheck.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/workers/background.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

int start_desktop(int argc, char** argv) {
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));
    // The desktop entry's name, which is also the software centre's id for Kestrune: on
    // Wayland the shell finds the window's entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kestrune.Kestrune"));
    const auto icon = kestrune::base::paths::app_dir() / "assets" / "icon.png";
    if (std::filesystem::exists(icon)) QApplication::setWindowIcon(QIcon(QString::fromStdString(icon.string())));

    kestrune::service::Service service;
    // The accent colour follows the GPU vendor; it has to be known before any widget exists.
    kestrune::ui::kit::theme::set_vendor(service.machine()->gpu.vendor);
    kestrune::ui::MainWindow window(service);
    window.show();
    const int code = application.exec();
    if (kestrune::ui::workers::background_running()) {
        // A thread the window let go (a release check waiting on a slow server, an art
        // download, a sample waiting on a slow tool) is still busy. Nothing is written at exit,
        // so end here rather than destroy the objects and statics it may still be using.
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kestrune_program_main(int argc, char** argv) {
    // The launcher sends `--selftest` to the self-test library instead (selftest.cpp).
    return start_desktop(argc, argv);
}

// The self-test's child process loads this library to prove the window present and then runs
// the check of the other on-demand components from it (main.cpp): the libraries they need are
// loaded by this library anyway. Writes the missing ones to `fd`, one a line.
extern "C" __attribute__((visibility("default"))) int kestrune_program_components(int fd) {
    try {
        return kestrune::app::selfcheck::report_missing_components(fd) ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}
