// The main window with one game's page shown, on whatever home the environment names (the demo
// home of `./run --demo`, for instance), to look at the page as a user sees it and drive it by
// hand or with xdotool:
//
//   kestrune_game_page_window <game key> [accent vendor: amd, nvidia, intel, unknown]
//
// The game page is laid over the Games tab as the library page shows it after a click on a
// tile, so the window's own frame, tabs and status bar are around it. "‹  All games" quits.

#include "kestrune/service/service.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_page.h"

#include <QApplication>
#include <QLayout>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <game key> [amd|nvidia|intel|unknown]\n", argv[0]);
        return 2;
    }
    const std::string key = argv[1];
    kestrune::service::Service service;
    using kestrune::system::gpu_detect::Vendor;
    const Vendor vendor = argc > 2 ? kestrune::system::gpu_detect::vendor_from_text(argv[2]).value_or(Vendor::unknown)
                                   : service.machine()->gpu.vendor;
    kestrune::ui::kit::theme::set_vendor(vendor);
    if (!service.library()->find(key)) {
        std::fprintf(stderr, "no game %s in this home\n", key.c_str());
        return 1;
    }

    kestrune::ui::MainWindow window(service);
    window.resize(1440, 860);
    window.show();

    auto* library = window.findChild<kestrune::ui::pages::LibraryPage*>();
    kestrune::ui::pages::GamePage* page = library->game_page();
    QLayout* lay = library->layout();
    while (QLayoutItem* item = lay->takeAt(0)) {
        if (item->widget()) item->widget()->hide();
        delete item;
    }
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(page);
    QObject::connect(page, &kestrune::ui::pages::GamePage::back, &application, &QApplication::quit);

    const auto art = service.library_view().art_lookup();
    const auto text = [](const std::optional<std::filesystem::path>& path) {
        return path ? QString::fromStdString(path->string()) : QString();
    };
    page->load(QString::fromStdString(key), QString::fromStdString(service.editor(key).game().name),
               text(art.find_art(key, "cover", false)), text(art.find_art(key, "hero", false)));
    page->show();
    return application.exec();
}
