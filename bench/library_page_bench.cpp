// The main window with its library page on the large generated home (3000 Steam games with
// covers, 300 non-Steam shortcuts, 300 Heroic and 300 Lutris games), offscreen: from building
// the service to the window shown with its first tiles painted, one search keystroke until the
// grid is painted again, a filter click, scrolling from the top to the bottom, and the resident
// memory after it; and the same work in the list view, a sort change, the tile sizes. Targets:
// window under 1 s, keystroke (and a sort, header click or view change) under 50 ms, RSS under
// 300 MB.

#include "big_home.h"

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/pages/library_art.h"
#include "kestrune/ui/pages/library_model.h"
#include "kestrune/ui/pages/library_page.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using kestrune::ui::MainWindow;
using kestrune::ui::pages::LibraryPage;

constexpr QSize WINDOW_SIZE(1920, 1080);

// A 600 × 900 cover with enough detail that decoding it costs what a real one does, linked into
// Steam's library cache for every generated Steam game.
void write_covers(const bench::BigHome& home) {
    const fs::path cache = home.steam_root / "appcache" / "librarycache";
    if (fs::exists(cache)) return;
    QImage image(600, 900, QImage::Format_RGB32);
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
    fs::create_directories(cache);
    const fs::path original = home.root / "cover.jpg";
    image.save(QString::fromStdString(original.string()), "JPG", 90);
    for (int i = 0; i < bench::STEAM_GAMES; ++i) fs::create_hard_link(original, cache / (bench::app_id(i) + "_library_600x900.jpg"));
}

// The home with covers, and a window setup that reaches no network and reads no real hardware.
kestrune::ui::WindowSetup quiet_setup() {
    auto& home = bench::big_home();
    write_covers(home);
    ::setenv("KESTRUNE_NO_UPDATE_CHECK", "1", 1);
    kestrune::ui::WindowSetup setup;
    setup.version_url = "https://127.0.0.1:9/version.json";
    setup.profiles_api = "https://127.0.0.1:9/contents/";
    setup.monitor.emplace(kestrune::system::gpu_detect::Vendor::unknown, "", (home.root / "sys").string(), (home.root / "proc").string(),
                          [](std::string_view) { return std::optional<fs::path>(); });
    return setup;
}

// A service and its window, shown.
struct Shown {
    std::unique_ptr<kestrune::service::Service> service;
    std::unique_ptr<MainWindow> window;
    LibraryPage* page = nullptr;

    Shown() {
        service = std::make_unique<kestrune::service::Service>(bench::big_home().data_dir, bench::no_outside_programs());
        window = std::make_unique<MainWindow>(*service, quiet_setup());
        page = window->findChild<LibraryPage*>();
        // Only the pictures on disk: the generated shortcuts, Heroic and Lutris games have none.
        page->set_art_downloads(false);
        window->resize(WINDOW_SIZE);
        window->show();
        paint();
    }
    ~Shown() {
        window.reset();
        service.reset();
    }

    // Paints the grid now, as the next frame on screen would.
    void paint() const {
        QCoreApplication::processEvents();
        page->grid()->viewport()->repaint();
    }
    // Waits until every cover lookup has ended, so every tile is painted from its picture.
    void all_covers() const {
        QElapsedTimer waited;
        waited.start();
        while ((page->art()->running_workers() > 0 || page->art()->queued_covers() > 0) && waited.elapsed() < 120000) {
            QTest::qWait(5);
        }
        paint();
    }
};

// One window for the benchmarks that work in it; made on first use, closed before the
// application goes.
std::unique_ptr<Shown> kept_window;

Shown& shared_window() {
    if (!kept_window) kept_window = std::make_unique<Shown>();
    return *kept_window;
}

double status_mb(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

// From nothing to the window on screen with the tiles in view painted: the service scans the
// three launchers, the window and its pages are built, and the grid paints its first frame.
void BM_WindowShownWithFirstTiles(benchmark::State& state) {
    quiet_setup();  // the home and its covers are made outside the measurement
    long painted = 0;
    for (auto _ : state) {
        auto shown = std::make_unique<Shown>();
        state.PauseTiming();
        painted = shown->page->model()->painted_tiles();
        shown.reset();
        state.ResumeTiming();
    }
    state.counters["games"] = static_cast<double>(bench::STEAM_GAMES + bench::SHORTCUTS + bench::HEROIC_GAMES + bench::LUTRIS_GAMES);
    state.counters["tiles_painted"] = static_cast<double>(painted);
}
BENCHMARK(BM_WindowShownWithFirstTiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One key typed into the search field, or taken back, until the grid has been painted again.
// "game 12" narrows 3900 games step by step to a handful and back.
void BM_SearchKeystroke(benchmark::State& state) {
    Shown& shown = shared_window();
    shown.all_covers();
    QLineEdit* search = shown.page->search();
    search->clear();
    shown.paint();
    const QString typed = QStringLiteral("game 12");
    qsizetype step = 0;
    for (auto _ : state) {
        if (step < typed.size()) {
            QTest::keyClick(search, typed[step].toLatin1());
        } else {
            QTest::keyClick(search, Qt::Key_Backspace);
        }
        shown.paint();
        step = (step + 1) % (2 * typed.size());
    }
    search->clear();
    shown.paint();
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(140)->UseRealTime();

// A click on the three-way filter ("Tuned", "✦ Profile", "All" in turn) until the grid is painted.
void BM_FilterClick(benchmark::State& state) {
    Shown& shown = shared_window();
    const char* keys[] = {"tuned", "profile", "all"};
    size_t next = 0;
    for (auto _ : state) {
        QTest::mouseClick(shown.page->filter()->buttons.value(QString::fromLatin1(keys[next])), Qt::LeftButton);
        shown.paint();
        next = (next + 1) % 3;
    }
    QTest::mouseClick(shown.page->filter()->buttons.value(QStringLiteral("all")), Qt::LeftButton);
}
BENCHMARK(BM_FilterClick)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// The grid scrolled from the top to the bottom in mouse-wheel steps, each step painted; the
// resident memory once every tile has been seen.
void BM_ScrollTopToBottom(benchmark::State& state) {
    Shown& shown = shared_window();
    shown.all_covers();
    QScrollBar* bar = shown.page->grid()->verticalScrollBar();
    const int wheel = bar->singleStep() * QApplication::wheelScrollLines();
    long steps = 0;
    double worst_step_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(0);
        shown.paint();
        state.ResumeTiming();
        while (bar->value() < bar->maximum()) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(bar->value() + wheel);
            shown.paint();
            worst_step_ms = std::max(worst_step_ms, static_cast<double>(frame.nsecsElapsed()) / 1e6);
            ++steps;
        }
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    state.counters["worst_step_ms"] = worst_step_ms;
    state.counters["tiles_kept"] = shown.page->model()->cached_tiles();
    state.counters["rss_mb"] = status_mb("VmRSS");
    state.counters["peak_rss_mb"] = status_mb("VmHWM");
}
BENCHMARK(BM_ScrollTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

QAction* view_action(Shown& shown, const char* key) { return shown.page->view_action(QString::fromLatin1(key)); }

// A change of the sort ("Last played", "Play time", "Recently added", "Name" in turn) until the
// grid is painted: the whole library ordered again, favourites first.
void BM_SortChange(benchmark::State& state) {
    Shown& shown = shared_window();
    QComboBox* sort = shown.page->sort_choice();
    int next = 1;
    for (auto _ : state) {
        sort->setCurrentIndex(next);
        shown.paint();
        next = (next + 1) % sort->count();
    }
    sort->setCurrentIndex(0);
    shown.paint();
}
BENCHMARK(BM_SortChange)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// From the grid to the list view and back, each until painted.
void BM_GridListSwitch(benchmark::State& state) {
    Shown& shown = shared_window();
    bool listed = false;
    for (auto _ : state) {
        listed = !listed;
        view_action(shown, listed ? "list" : "medium")->trigger();
        shown.paint();
        shown.page->list()->viewport()->repaint();
    }
    view_action(shown, "medium")->trigger();
    shown.paint();
}
BENCHMARK(BM_GridListSwitch)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The tile size changed (small, large, medium in turn) until the grid is painted again.
void BM_TileSizeChange(benchmark::State& state) {
    Shown& shown = shared_window();
    shown.all_covers();
    const char* sizes[] = {"small", "large", "medium"};
    size_t next = 0;
    for (auto _ : state) {
        view_action(shown, sizes[next])->trigger();
        shown.paint();
        next = (next + 1) % 3;
    }
    view_action(shown, "medium")->trigger();
    shown.paint();
}
BENCHMARK(BM_TileSizeChange)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

// In the list view: a column header clicked (each column in turn, and again the other way)
// until the list is painted; one search keystroke; scrolling from top to bottom.
void BM_ListHeaderSort(benchmark::State& state) {
    Shown& shown = shared_window();
    view_action(shown, "list")->trigger();
    QHeaderView* header = shown.page->list()->header();
    int column = 0;
    for (auto _ : state) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(column / 2) + 10, 5));
        shown.page->list()->viewport()->repaint();
        column = (column + 1) % (2 * header->count());
    }
    view_action(shown, "medium")->trigger();
    shown.paint();
}
BENCHMARK(BM_ListHeaderSort)->Unit(benchmark::kMillisecond)->Iterations(24)->UseRealTime();

void BM_ListSearchKeystroke(benchmark::State& state) {
    Shown& shown = shared_window();
    view_action(shown, "list")->trigger();
    QLineEdit* search = shown.page->search();
    search->clear();
    const QString typed = QStringLiteral("game 12");
    qsizetype step = 0;
    for (auto _ : state) {
        if (step < typed.size()) {
            QTest::keyClick(search, typed[step].toLatin1());
        } else {
            QTest::keyClick(search, Qt::Key_Backspace);
        }
        shown.page->list()->viewport()->repaint();
        step = (step + 1) % (2 * typed.size());
    }
    search->clear();
    view_action(shown, "medium")->trigger();
    shown.paint();
}
BENCHMARK(BM_ListSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(140)->UseRealTime();

void BM_ListScrollTopToBottom(benchmark::State& state) {
    Shown& shown = shared_window();
    view_action(shown, "list")->trigger();
    QTreeView* list = shown.page->list();
    QScrollBar* bar = list->verticalScrollBar();
    long steps = 0;
    double worst_step_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(0);
        list->viewport()->repaint();
        state.ResumeTiming();
        while (bar->value() < bar->maximum()) {
            QElapsedTimer frame;
            frame.start();
            bar->setValue(bar->value() + 3 * bar->singleStep());
            list->viewport()->repaint();
            worst_step_ms = std::max(worst_step_ms, static_cast<double>(frame.nsecsElapsed()) / 1e6);
            ++steps;
        }
    }
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
    state.counters["worst_step_ms"] = worst_step_ms;
    state.counters["rss_mb"] = status_mb("VmRSS");
    view_action(shown, "medium")->trigger();
    shown.paint();
}
BENCHMARK(BM_ListScrollTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kestrune::ui::kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::amd);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kept_window.reset();
    return 0;
}
