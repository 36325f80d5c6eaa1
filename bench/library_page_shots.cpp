// Pictures of the library page to look at: the large generated home (covers and generated
// tiles, with the filters shown), a search that matches nothing, a Steam account without games
// and a home without any launcher, at 1280 × 800 and 1920 × 1080, in two accent colours; then
// large and small tiles, the list view, the hidden games and a tile's context menu.
// Usage: kestrune_library_shots <folder>

#include "big_home.h"

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_art.h"
#include "kestrune/ui/pages/library_page.h"
#include "kestrune/ui/kit/widgets.h"

#include <QApplication>
#include <QImage>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QPushButton>
#include <QListView>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using kestrune::ui::pages::LibraryPage;
using kestrune::system::gpu_detect::Vendor;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Covers for every third Steam game, in a few colours, so the grid mixes pictures and
// generated tiles the way a real library does.
void write_covers(const bench::BigHome& home) {
    const fs::path cache = home.steam_root / "appcache" / "librarycache";
    fs::create_directories(cache);
    const QColor colours[] = {QColor(30, 60, 120), QColor(120, 30, 60), QColor(20, 110, 80), QColor(140, 110, 30)};
    for (int i = 0; i < bench::STEAM_GAMES; i += 3) {
        QImage image(300, 450, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 300, 450);
        gradient.setColorAt(0, colours[(i / 3) % 4]);
        gradient.setColorAt(1, colours[(i / 3 + 1) % 4].darker(200));
        painter.fillRect(image.rect(), gradient);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 26, QFont::Bold));
        painter.drawText(image.rect().adjusted(20, 40, -20, -40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QStringLiteral("COVER\n%1").arg(QString::fromStdString(bench::app_id(i))));
        painter.end();
        image.save(QString::fromStdString((cache / (bench::app_id(i) + "_library_600x900.jpg")).string()), "JPG", 85);
    }
}

// A Steam install with an account and no game at all.
void make_empty_steam(const fs::path& home) {
    const fs::path root = home / ".local/share/Steam";
    write(root / "steamapps/libraryfolders.vdf",
          "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() + "\"\n\t}\n}\n");
    write(root / "config/loginusers.vdf", "\"users\"\n{\n\t\"76561197972611406\"\n\t{\n\t\t\"MostRecent\"\t\t\"1\"\n\t}\n}\n");
    write(root / "userdata" / bench::USER / "config/localconfig.vdf", "\"UserLocalConfigStore\"\n{\n}\n");
}

// Points HOME and the XDG folders at another home, so the next service looks for launchers there.
void use_home(const fs::path& home) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
}

void shoot(const fs::path& folder, const std::string& name, Vendor vendor, QSize size,
           const std::function<void(LibraryPage&)>& arrange = {}) {
    kestrune::ui::kit::theme::set_vendor(vendor);
    kestrune::service::Service service(std::nullopt, bench::no_outside_programs());
    QWidget window;
    window.setStyleSheet(kestrune::ui::kit::theme::stylesheet());
    auto* lay = new QVBoxLayout(&window);
    lay->setContentsMargins(0, 0, 0, 0);
    auto view = service.library_view();
    auto* page = new LibraryPage(view, new kestrune::ui::pages::GamePage(view, {}), {});
    page->set_art_downloads(false);
    lay->addWidget(page);
    window.resize(size);
    window.show();
    if (arrange) arrange(*page);
    QTest::qWait(50);
    for (int i = 0; i < 400 && (page->art()->running_workers() > 0); ++i) QTest::qWait(10);
    QTest::qWait(50);
    const std::string vendor_name(kestrune::system::gpu_detect::vendor_text(vendor));
    const fs::path file = folder / (name + "-" + vendor_name + "-" + std::to_string(size.width()) + "x" +
                                    std::to_string(size.height()) + ".png");
    QImage picture = window.grab().toImage();
    // An open context menu is a window of its own: drawn where it stands over the page.
    if (QMenu* menu = page->open_menu()) {
        QPainter painter(&picture);
        painter.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
    }
    picture.save(QString::fromStdString(file.string()));
    page->stop_workers();
    std::printf("%s\n", file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kestrune_library_shots <folder>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder);
    auto& home = bench::big_home();
    QApplication app(argc, argv);
    write_covers(home);

    for (const Vendor vendor : {Vendor::amd, Vendor::nvidia}) {
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            shoot(folder, "library", vendor, size);
            shoot(folder, "no-match", vendor, size, [](LibraryPage& page) { page.search()->setText(QStringLiteral("zzz")); });
        }
    }
    // The ways of organising the library: a favourite and a hidden game, the list sorted by
    // play time, large and small tiles, and the context menu of a tile.
    {
        kestrune::service::Service service(std::nullopt, bench::no_outside_programs());
        service.library_view().set_mark(bench::app_id(1), kestrune::service::settings::Mark::favourite);
        service.library_view().set_mark(bench::app_id(2), kestrune::service::settings::Mark::hidden);
    }
    const auto view = [](const char* key) {
        return [key](LibraryPage& page) { page.view_action(QString::fromLatin1(key))->trigger(); };
    };
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        shoot(folder, "large-tiles", Vendor::amd, size, view("large"));
        shoot(folder, "small-tiles", Vendor::amd, size, view("small"));
        shoot(folder, "list", Vendor::amd, size, [](LibraryPage& page) {
            page.view_action(QStringLiteral("list"))->trigger();
            QTest::mouseClick(page.list()->header()->viewport(), Qt::LeftButton, {},
                              QPoint(page.list()->header()->sectionViewportPosition(3) + 10, 5));
        });
        shoot(folder, "hidden", Vendor::amd, size, [](LibraryPage& page) {
            page.view_action(QStringLiteral("medium"))->trigger();
            QTest::mouseClick(page.filter()->buttons.value(QStringLiteral("hidden")), Qt::LeftButton);
        });
        shoot(folder, "menu", Vendor::amd, size, [](LibraryPage& page) {
            const QModelIndex first = page.grid()->model()->index(0, 0);
            const QRect place = page.grid()->visualRect(first);
            page.show_menu(first.data(Qt::UserRole).toString(), page.grid()->viewport()->mapToGlobal(place.center()));
        });
    }
    const fs::path empty_home = home.root / "empty-home";
    const fs::path steam_home = home.root / "steam-home";
    fs::create_directories(empty_home);
    make_empty_steam(steam_home);
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        use_home(steam_home);
        shoot(folder, "no-games", Vendor::intel, size);
        use_home(empty_home);
        shoot(folder, "no-launcher", Vendor::intel, size);
    }
    return 0;
}
