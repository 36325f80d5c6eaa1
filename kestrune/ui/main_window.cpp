// The window itself: the top bar, the page stack, the status bar, switching pages, and the
// close that never leaves a thread running under a destroyed object. The online flows (release
// check, update, profile download) are in main_window_online.cpp.

#include "kestrune/ui/main_window.h"

#include "kestrune/base/diag.h"
#include "kestrune/service/service.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/kit/focus_ring.h"
#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/tabs.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_page.h"
#include "kestrune/ui/pages/graphics_page.h"
#include "kestrune/ui/pages/library_page.h"
#include "kestrune/ui/pages/performance_page.h"
#include "kestrune/ui/pages/proton_builds_card.h"
#include "kestrune/ui/pages/settings_page.h"
#include "kestrune/ui/pages/tuning_page.h"
#include "kestrune/ui/workers/workers.h"
#include "kestrune/ui/settings_recovery.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrune::ui {

namespace {

// The window's size at the first start and its smallest size, both kept within the screen.
constexpr QSize FIRST_SIZE(1240, 820);
constexpr QSize MINIMUM_SIZE(1000, 660);
// What the window manager's frame and title bar take around the window, at most.
constexpr QSize WINDOW_FRAME_ROOM(16, 48);

// Beyond this the card's name is shortened in the chip (the whole name is its tooltip), so a
// long name never pushes the tabs together at the smallest window size.
constexpr int CHIP_TEXT_MAX = 300;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* gpu_chip(const std::string& name) {
    const QString full = qt(name);
    QLabel* chip = kit::widgets::chip(full, kit::theme::P(u"accent"));
    const QString shown = chip->fontMetrics().elidedText(full, Qt::ElideRight, CHIP_TEXT_MAX);
    if (shown != full) {
        chip->setText(shown);
        chip->setToolTip(full);
    }
    chip->setObjectName(QStringLiteral("gpuChip"));
    if (full.isEmpty()) chip->hide();
    return chip;
}

}  // namespace

MainWindow::MainWindow(service::Service& service, WindowSetup setup, QWidget* parent)
    : QMainWindow(parent), service_(service), setup_(std::move(setup)) {
    setWindowTitle(QStringLiteral("Kestrune"));
    setWindowIcon(QIcon(kit::graphics::logo(64)));
    place_on_screen();
    setStyleSheet(kit::theme::stylesheet());
    new kit::focus::FocusRing(this);

    setStatusBar(new QStatusBar(this));
    QPointer<QStatusBar> bar = statusBar();
    status_ = [bar, shown_ms = setup_.timings.status_ms](const QString& text) {
        if (bar) bar->showMessage(text, shown_ms);
    };

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(build_top_bar());
    lay->addWidget(build_update_bar());
    stack_ = new QStackedWidget(central);
    lay->addWidget(stack_, 1);
    setCentralWidget(central);

    build_pages();
    wire_pages();
    add_shortcuts();
    show_page(QStringLiteral("games"));

    start_monitor(std::move(setup_.monitor));
    setup_.monitor.reset();
    print_profile_errors();
    status_(first_status());

    // After the window is up, so the question has a window to stand over.
    QTimer::singleShot(0, this, [this] {
        if (offer_settings_recovery(this, service_.preferences(), status_)) library_->reload();
    });

    const auto preferences = service_.preferences();
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    if (online::updates::due(preferences.update_checks(), preferences.update_last_check(), now)) {
        schedule_first_check(setup_.timings.first_check_ms);
    }
}

MainWindow::~MainWindow() {
    stop_background();
    // A window destroyed without being closed (at exit, in tests) may still have a download
    // running. Its thread uses the worker's own members until it returns, and Qt deletes the
    // worker with the window's children: stop it and wait first.
    if (sync_ && sync_->isRunning()) {
        sync_->request_stop();
        sync_->wait();
    }
    if (download_) download_->wait();
}

QFrame* MainWindow::build_top_bar() {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("topbar"));
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(18, 0, 14, 0);
    lay->setSpacing(4);

    auto* logo = new QLabel;
    logo->setPixmap(kit::graphics::logo(26));
    lay->addWidget(logo);
    lay->addSpacing(6);
    lay->addWidget(kit::widgets::label(QStringLiteral("KESTRUNE"), QStringLiteral("brand")));
    lay->addSpacing(28);

    tab_group_ = new QButtonGroup(this);
    tab_group_->setExclusive(true);
    auto* row = new kit::tabs::TabRow;
    int number = 1;
    for (const auto& tab : TABS) {
        const QString key = QString::fromLatin1(tab.key);
        kit::tabs::PageTab* button = kit::tabs::page_tab(QString::fromLatin1(tab.text), QStringLiteral("tab"), [this, key] { show_page(key); });
        button->setToolTip(QStringLiteral("%1 (Ctrl+%2)").arg(QString::fromLatin1(tab.text)).arg(number++));
        row->add(button);
        tab_group_->addButton(button);
        buttons_.insert(key, button);
    }
    lay->addWidget(row);
    lay->addStretch(1);
    lay->addWidget(gpu_chip(service_.machine()->gpu.name), 0, Qt::AlignVCenter);
    lay->addSpacing(8);

    QPushButton* gear = kit::tabs::page_tab(QStringLiteral("⚙"), QStringLiteral("icon"), [this] { show_page(QStringLiteral("settings")); });
    gear->setToolTip(QStringLiteral("Settings"));
    gear->setAccessibleName(QStringLiteral("Settings"));
    tab_group_->addButton(gear);
    buttons_.insert(QStringLiteral("settings"), gear);
    lay->addWidget(gear, 0, Qt::AlignVCenter);
    return bar;
}

QFrame* MainWindow::build_update_bar() {
    update_bar_ = new QFrame;
    update_bar_->setObjectName(QStringLiteral("updatebar"));
    update_bar_->setStyleSheet(QStringLiteral("QFrame#updatebar { background: %1; border-bottom: 1px solid %2; }")
                                   .arg(kit::theme::P(u"tonal"), kit::theme::P(u"border")));
    auto* lay = new QHBoxLayout(update_bar_);
    lay->setContentsMargins(18, 6, 10, 6);

    update_text_ = kit::widgets::label({}, {}, true);
    update_text_->setTextFormat(Qt::RichText);
    lay->addWidget(update_text_, 1);

    whats_new_btn_ = kit::widgets::button(QStringLiteral("What's new"), {}, [this] { show_whats_new(); });
    update_btn_ = kit::widgets::button(QStringLiteral("Update now"), QStringLiteral("primary"), [this] { start_update(); });
    QPushButton* skip = kit::widgets::button(QStringLiteral("Skip this version"), {}, [this] { skip_version(); });
    QPushButton* dismiss = kit::widgets::button(QStringLiteral("✕"), QStringLiteral("icon"), [this] { update_bar_->hide(); });
    dismiss->setToolTip(QStringLiteral("Remind me next time"));
    dismiss->setAccessibleName(QStringLiteral("Remind me next time"));
    for (QPushButton* button : {whats_new_btn_, update_btn_, skip, dismiss}) lay->addWidget(button, 0, Qt::AlignVCenter);

    update_bar_->hide();
    return update_bar_;
}

void MainWindow::build_pages() {
    auto* game_page = new pages::GamePage(service_.library_view(), status_);
    library_ = new pages::LibraryPage(service_.library_view(), game_page, status_);
    graphics_ = new pages::GraphicsPage(service_.global_features(), service_.machine(), service_.launcher_homes().steam_root,
                                        status_);
    performance_ = new pages::PerformancePage(service_.machine());
    tuning_ = new pages::TuningPage(service_.machine(), status_);
    settings_ = new pages::SettingsPage(service_.system_view(), status_);
    auto* proton_builds = new pages::ProtonBuildsCard(service_.proton_builds(), status_);
    proton_builds->setObjectName(QStringLiteral("proton_builds"));
    settings_->insert_card(proton_builds);
    connect(proton_builds, &pages::ProtonBuildsCard::games_requested, this, [this](const QStringList& keys, const QString& build) {
        library_->show_only(keys, build);
        show_page(QStringLiteral("games"));
    });
    connect(proton_builds, &pages::ProtonBuildsCard::builds_changed, game_page, &pages::GamePage::refresh_proton);

    const std::pair<const char*, QWidget*> in_order[] = {{"games", library_},
                                                         {"graphics", graphics_},
                                                         {"performance", performance_},
                                                         {"tuning", tuning_},
                                                         {"settings", settings_}};
    for (const auto& [key, page] : in_order) {
        stack_->addWidget(page);
        pages_.insert(QString::fromLatin1(key), page);
    }
}

void MainWindow::wire_pages() {
    connect(library_, &pages::LibraryPage::go_graphics, this, [this] { show_page(QStringLiteral("graphics")); });
    connect(graphics_, &pages::GraphicsPage::applied, this, [this] { reload_library(); });
    connect(settings_, &pages::SettingsPage::sync_requested, this, [this] { start_sync(); });
    connect(settings_, &pages::SettingsPage::update_check_requested, this, [this] { check_for_updates(true); });
}

void MainWindow::add_shortcuts() {
    // Ctrl+1 to Ctrl+4 for the tabs in their order, Ctrl+5 for the settings behind the gear.
    QStringList keys;
    for (const auto& tab : TABS) keys << QString::fromLatin1(tab.key);
    keys << QStringLiteral("settings");
    for (int i = 0; i < keys.size(); ++i) {
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)), this);
        connect(shortcut, &QShortcut::activated, this, [this, key = keys[i]] {
            show_page(key);
            if (QPushButton* button = buttons_.value(key)) button->setFocus(Qt::ShortcutFocusReason);
        });
    }
}

void MainWindow::place_on_screen() {
    const QScreen* shown_on = screen();
    const QRect available = shown_on ? shown_on->availableGeometry() : QRect(0, 0, 1240, 820);
    // Never larger than the screen leaves room for: a 1280 × 800 screen (the Steam Deck's) with
    // a panel has less than the usual first size. The title bar is outside the window's own size.
    const QSize room = (available.size() - WINDOW_FRAME_ROOM).expandedTo(QSize(320, 240));
    setMinimumSize(MINIMUM_SIZE.boundedTo(room));
    const auto saved = service_.preferences().window_geometry();
    if (saved && restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)))) {
        // The screen may have become smaller since: the window stays within it.
        resize(size().boundedTo(room));
        if (!available.intersects(geometry())) move(available.topLeft());
        return;
    }
    resize(FIRST_SIZE.boundedTo(room));
    move(available.center() - rect().center());
}

void MainWindow::remember_place() {
    try {
        service_.preferences().set_window_geometry(saveGeometry().toBase64().toStdString());
    } catch (const std::exception& error) {
        diag(std::string("[kestrune] the window's size was not kept: ") + error.what());
    }
}

void MainWindow::start_monitor(std::optional<system::monitor::Monitor> monitor) {
    if (!monitor) {
        const auto& gpu = service_.machine()->gpu;
        monitor.emplace(gpu.vendor, gpu.name);
    }
    monitor_ = new workers::MonitorWorker(std::move(*monitor), 1.0, this);
    connect(monitor_, &workers::MonitorWorker::sampled, performance_, &pages::PerformancePage::on_snapshot);
    connect(monitor_, &workers::MonitorWorker::sampled, tuning_, &pages::TuningPage::on_snapshot);
    monitor_->start();
}

void MainWindow::print_profile_errors() const {
    for (const auto& error : service_.system_view().profile_errors()) diag("[profiles] " + error);
}

QString MainWindow::first_status() const {
    if (!service_.library_view().any_launcher()) {
        return QStringLiteral("No game launcher found — install Steam, Heroic or Lutris and open it once.");
    }
    QStringList names;
    for (const auto& name : service_.system_view().launchers()) names << qt(name);
    return QStringLiteral("%1 games from %2 · %3 community profiles")
        .arg(service_.library()->list.size())
        .arg(names.join(QStringLiteral(", ")))
        .arg(service_.system_view().profile_count());
}

void MainWindow::schedule_first_check(int delay_ms) {
    QTimer::singleShot(delay_ms, this, [this] {
        if (!closing_) check_for_updates(false);
    });
}

QString MainWindow::current_page() const { return pages_.key(stack_->currentWidget()); }

void MainWindow::show_page(const QString& key) {
    QWidget* page = pages_.value(key);
    if (!page) return;
    // "Games" while a game's page is open goes back to the grid, unless the user stays to keep
    // edits not saved yet.
    if (key == QLatin1String("games") && stack_->currentWidget() == library_ && !library_->back_to_grid()) {
        if (QPushButton* button = buttons_.value(key)) button->setChecked(true);
        return;
    }
    stack_->setCurrentWidget(page);
    if (QPushButton* button = buttons_.value(key)) button->setChecked(true);
    if (page == graphics_) {
        // Another page may have changed the global choices since the page was last shown.
        graphics_->sync_controls();
    } else if (page == library_) {
        if (auto* game_page = library_->game_page(); game_page && !game_page->app_id().isEmpty()) game_page->sync();
    }
}

void MainWindow::reload_library() {
    // A library reload in the middle of a save (which may be waiting for Steam to quit)
    // would reload the page being saved; it waits until the save's flow has ended.
    desktop::when_launchers_settled(this, [this] { library_->reload(); });
}

// ---- closing ---------------------------------------------------------------------------------

bool MainWindow::close_must_wait() const {
    // A half-written AppImage is never left behind; the profile download was told to stop and
    // ends after the file in progress, and each file is complete or untouched.
    return (download_ && download_->isRunning()) || (sync_ && sync_->isRunning());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Edits on a game's page are the user's work: they are saved or let go on purpose, also
    // when the page is hidden behind another tab. While a launcher is being closed for a save
    // the question would come in the middle of that save; the save itself decides then.
    if (!closing_ && !desktop::closing_launcher() && !library_->game_page()->may_leave()) {
        event->ignore();
        return;
    }
    if (!closing_) {
        closing_ = true;
        if (sync_ && sync_->isRunning()) sync_->request_stop();
    }
    if (close_must_wait()) {
        event->ignore();
        status_(download_ && download_->isRunning() ? QStringLiteral("Kestrune closes when the update download has finished…")
                                                    : QStringLiteral("Stopping the profile download…"));
        return;
    }
    remember_place();
    stop_background();
    event->accept();
}

void MainWindow::resume_close() {
    if (!closing_) return;
    // The worker has reported its end; its thread is only returning now.
    if (download_) download_->wait();
    if (sync_) sync_->wait();
    QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::stop_background() {
    if (stopped_) return;
    stopped_ = true;
    if (monitor_ && !monitor_->stop()) {
        // A sample that waits on a slow tool: let it finish on its own, without us.
        monitor_->release_when_finished();
    }
    library_->stop_workers();
    // A window destroyed without being closed may still have a download running. Its thread
    // must end here, while the worker's own fields still exist: the base class's wait in its
    // destructor comes too late for them. The profile download stops before its next file.
    if (sync_ && sync_->isRunning()) {
        sync_->request_stop();
        sync_->wait();
    }
    if (download_ && download_->isRunning()) download_->wait();
}

}  // namespace kestrune::ui
