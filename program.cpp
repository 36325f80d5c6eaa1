// The program proper, loaded by the small launcher in main.cpp so that a missing library
// becomes a readable message instead of the dynamic loader's failure.

#include "kestrune/service/app.h"
#include "kestrune/base/error.h"
#include "kestrune/system/monitor.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/selfcheck.h"
#include "kestrune/base/text.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/workers/background.h"

#include <QApplication>
#include <QIcon>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

// Builds the service exactly as the desktop start does, takes one hardware reading and
// prints one line. Nothing is caught: a failure ends the process with its text, which is
// how a broken build gets noticed.
int selftest() {
    if (const auto missing = kestrune::selfcheck::missing_components(); !missing.empty()) {
        throw kestrune::Error("Missing components: " + kestrune::text::join(missing, ", ") + ".");
    }
    const kestrune::app::Kestrune service;
    const auto& gpu = service.machine()->gpu;
    kestrune::monitor::Monitor monitor(gpu.vendor, gpu.name);
    const auto reading = monitor.sample();

    const auto found = service.launchers();
    const std::string launchers = found.empty() ? "no launcher" : kestrune::text::join(found, ", ");
    const std::string ram = reading.ram_total ? std::to_string(std::llround(*reading.ram_total)) : "?";
    std::ostringstream line;
    line << "selftest OK — data: " << service.data_dir().string() << "  gpu: " << gpu.name
         << "  games: " << service.library()->list.size() << " (" << launchers << ")"
         << "  profiles: " << service.profile_count() << "  ram: " << ram << " MiB";
    std::cout << line.str() << std::endl;
    return 0;
}

int start_desktop(int argc, char** argv) {
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrune"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrune"));
    const auto icon = kestrune::paths::app_dir() / "assets" / "icon.png";
    if (std::filesystem::exists(icon)) QApplication::setWindowIcon(QIcon(QString::fromStdString(icon.string())));

    kestrune::app::Kestrune service;
    // The accent colour follows the GPU vendor; it has to be known before any widget exists.
    kestrune::ui::theme::set_vendor(service.machine()->gpu.vendor);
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--selftest") == 0) {
            try {
                return selftest();
            } catch (const std::exception& error) {
                std::cerr << "selftest failed: " << error.what() << std::endl;
                return 1;
            }
        }
    }
    return start_desktop(argc, argv);
}
