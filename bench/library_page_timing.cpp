// The library page on the large generated home (3000 Steam games with covers, 300 non-Steam
// shortcuts, 300 Heroic and 300 Lutris games), offscreen: how long it takes from building the
// service to the first tiles painted, until the covers on screen are in, one search keystroke
// until the grid has been painted again, a filter click, scrolling from the top to the bottom,
// and the resident memory at the end. Prints the figures; it is a measurement, not a test.

#include "big_home.h"

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/library_art.h"
#include "kestrune/ui/pages/library_model.h"
#include "kestrune/ui/pages/library_page.h"
#include "kestrune/ui/kit/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrune::ui::pages::LibraryPage;

// Reads the timer without stopping it, so one timer can give several running totals. Dividing
// nanoseconds keeps the fractions that elapsed(), with its whole milliseconds, would drop.
double ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// A 600 × 900 cover with enough detail that decoding it costs what a real one does, linked into
// Steam's library cache for every generated Steam game.
void write_covers(const bench::BigHome& home) {
    QImage image(600, 900, QImage::Format_RGB32);
    // The fixed seed gives the same number sequence on every run, which keeps the cost of decoding
    // the picture comparable between runs.
    std::mt19937 random(7);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 600, 900);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i) {
        painter.fillRect(static_cast<int>(random() % 600), static_cast<int>(random() % 900), 20 + static_cast<int>(random() % 80),
                         4 + static_cast<int>(random() % 30), QColor::fromRgb(random() & 0xffffff));
    }
    painter.end();
    const fs::path cache = home.steam_root / "appcache" / "librarycache";
    fs::create_directories(cache);
    const fs::path original = home.root / "cover.jpg";
    image.save(QString::fromStdString(original.string()), "JPG", 90);
    for (int i = 0; i < bench::STEAM_GAMES; ++i) {
        // The links give each game its own path while the picture takes disk space once.
        // create_hard_link throws if the name already exists, so this can run only once on a given
        // home.
        fs::create_hard_link(original, cache / (bench::app_id(i) + "_library_600x900.jpg"));
    }
}

// Paints the grid now, as the next frame on screen would.
void paint_frame(QListView* grid) {
    // Pending events go first, so that layout and model changes have landed before painting.
    // repaint() then paints before it returns, where update() would only schedule it, and that
    // puts the painting inside the caller's timing.
    QCoreApplication::processEvents();
    grid->viewport()->repaint();
}

// Samples in milliseconds, in the order they were measured. An empty series reports 0 throughout,
// which happens when a scroll loop has nothing to scroll.
struct Series {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double mean() const {
        double sum = 0;
        for (double v : values) sum += v;
        return values.empty() ? 0 : sum / static_cast<double>(values.size());
    }
    // Takes p as a fraction from 0 to 1 and picks a measured value without interpolating: with 50
    // samples and p = 0.95 the index is 47.5 cut to 47, the 48th smallest. The min keeps p = 1
    // inside the vector, and sorting a copy leaves the measured order alone.
    double percentile(double p) const {
        if (values.empty()) return 0;
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
    }
};

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 is a starts-with test. For "VmRSS" the number is read from offset 6,
        // past the colon; stol skips the blanks before it and stops at the unit behind it.
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size() + 1));
    }
    return 0;
}

// The keys of the tiles in view.
std::vector<std::string> visible_keys(QListView* grid) {
    std::vector<std::string> keys;
    auto* model = grid->model();
    const QRect view = grid->viewport()->rect();
    for (int row = 0; row < model->rowCount(); ++row) {
        // visualRect is in viewport coordinates, so the result depends on the scroll position and
        // needs a grid that is already laid out. A tile that is only partly in view counts too.
        if (grid->visualRect(model->index(row, 0)).intersects(view)) {
            keys.push_back(model->index(row, 0).data(kestrune::ui::pages::LibraryModel::KeyRole).toString().toStdString());
        }
    }
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window size is taken only when both width and height are given; a single argument leaves
    // the default.
    const QSize size = argc > 2 ? QSize(std::atoi(argv[1]), std::atoi(argv[2])) : QSize(1920, 1080);
    auto& home = bench::big_home();
    QApplication app(argc, argv);
    write_covers(home);
    std::printf("Library page on a generated home, window %dx%d, offscreen\n", size.width(), size.height());

    // ---- start --------------------------------------------------------------------------------
    QElapsedTimer start;
    // Started after the home and covers are written, so their cost stays out. The service,
    // first-paint and cover figures all read this timer, so each includes the ones before it.
    start.start();
    // Declared before the window, so it is destroyed after the window and the page that work on
    // its data.
    kestrune::app::Kestrune service(home.data_dir, bench::no_outside_programs());
    const double service_ms = ms(start);
    kestrune::ui::theme::set_vendor("amd");
    QWidget window;
    window.setStyleSheet(kestrune::ui::theme::stylesheet());
    auto* lay = new QVBoxLayout(&window);
    lay->setContentsMargins(0, 0, 0, 0);
    auto view = service.library_view();
    auto* page = new LibraryPage(view, new kestrune::ui::pages::GamePage(view, {}), {});
    page->set_art_downloads(false);
    // The layout hands the page to the window, which deletes it; nothing here frees it by hand.
    lay->addWidget(page);
    window.resize(size);
    window.show();
    QListView* grid = page->grid();
    paint_frame(grid);
    const double first_paint_ms = ms(start);
    const long first_painted = page->model()->painted_tiles();

    // The covers of the tiles on screen.
    const auto on_screen = visible_keys(grid);
    const auto covered = [&] {
        return std::all_of(on_screen.begin(), on_screen.end(),
                           [&](const std::string& key) { return !page->art()->path(key, "cover").isEmpty(); });
    };
    while (!covered() && start.elapsed() < 60000) QTest::qWait(1);
    paint_frame(grid);
    const double covers_ms = ms(start);
    const long games = static_cast<long>(service.library()->list.size());

    std::printf("  games                                 %ld (%zu tiles in view)\n", games, on_screen.size());
    std::printf("  service built                         %8.1f ms\n", service_ms);
    std::printf("  page shown, first tiles painted       %8.1f ms  (%ld tiles painted)\n", first_paint_ms, first_painted);
    std::printf("  covers of the tiles in view painted   %8.1f ms\n", covers_ms);

    // ---- search keystrokes ----------------------------------------------------------------------
    Series keystrokes;
    const QString typed = QStringLiteral("game 12");
    for (const QChar c : typed) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(page->search(), c.toLatin1());
        paint_frame(grid);
        keystrokes.add(ms(timer));
    }
    // Read while the whole text is still in the field. The backspaces below then empty it again,
    // giving 14 samples for 7 characters and the full list for the later steps.
    const int narrowed = grid->model()->rowCount();
    for (int i = 0; i < typed.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(page->search(), Qt::Key_Backspace);
        paint_frame(grid);
        keystrokes.add(ms(timer));
    }
    std::printf("  search keystroke, grid painted        %8.1f ms mean, %.1f ms worst of %zu (\"%s\" leaves %d)\n",
                keystrokes.mean(), keystrokes.max(), keystrokes.values.size(), qPrintable(typed), narrowed);

    Series filters;
    // "all" comes last so that scrolling starts with the filter open.
    for (const char* key : {"tuned", "profile", "all"}) {
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(page->filter()->buttons.value(QString::fromLatin1(key)), Qt::LeftButton);
        paint_frame(grid);
        filters.add(ms(timer));
    }
    std::printf("  three-way filter click, grid painted  %8.1f ms worst\n", filters.max());

    // ---- scrolling -------------------------------------------------------------------------------
    // All covers in first, so every tile scrolled past is painted from a real picture.
    QElapsedTimer all_covers;
    all_covers.start();
    while ((page->art()->running_workers() > 0 || page->art()->queued_covers() > 0) && all_covers.elapsed() < 120000) {
        QTest::qWait(5);
    }
    std::printf("  every cover looked up after           %8.1f ms more\n", ms(all_covers));

    QScrollBar* bar = grid->verticalScrollBar();
    // The distance of one wheel notch: a single step of 20 with 3 lines per notch would move 60.
    const int step = bar->singleStep() * QApplication::wheelScrollLines();
    Series frames;
    const long painted_before = page->model()->painted_tiles();
    QElapsedTimer scroll;
    scroll.start();
    bar->setValue(0);
    while (bar->value() < bar->maximum()) {
        QElapsedTimer frame;
        frame.start();
        // setValue clamps to the maximum, so the last step may be shorter and the loop ends
        // exactly at the bottom.
        bar->setValue(bar->value() + step);
        paint_frame(grid);
        frames.add(ms(frame));
    }
    const double scroll_ms = ms(scroll);
    std::printf("  scroll top to bottom, %zu wheel steps  %8.1f ms; per step %.1f ms mean, %.1f ms p95, %.1f ms worst\n",
                frames.values.size(), scroll_ms, frames.mean(), frames.percentile(0.95), frames.max());
    std::printf("  tiles painted while scrolling         %ld; kept painted %d (room for %d kB)\n",
                page->model()->painted_tiles() - painted_before, page->model()->cached_tiles(),
                page->model()->tile_cache_capacity());

    // Scrolling back up a screen repaints from the cache.
    Series back;
    // Starts from the bottom, over the tiles painted last, and stops early if the top is reached
    // before ten steps.
    for (int i = 0; i < 10 && bar->value() > 0; ++i) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() - step);
        paint_frame(grid);
        back.add(ms(frame));
    }
    std::printf("  scrolling back over painted tiles     %8.1f ms per step mean\n", back.mean());

    // VmRSS is the resident size at this moment, VmHWM its highest value since the process
    // started. Both are read while the page and its tile cache still exist.
    std::printf("  resident memory now                   %8.1f MB (peak %.1f MB)\n", status_kb("VmRSS") / 1024.0,
                status_kb("VmHWM") / 1024.0);
    // Done while the page, its window and the service are all still alive; they are destroyed on
    // return.
    page->stop_workers();
    return 0;
}
