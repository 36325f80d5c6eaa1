#pragma once

#include "kestrune/online/sync.h"
#include "kestrune/online/updates.h"
#include "kestrune/system/monitor.h"
#include "kestrune/ui/status.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>

class QButtonGroup;
class QCloseEvent;
class QFrame;
class QLabel;
class QProgressDialog;
class QPushButton;
class QStackedWidget;

namespace kestrune::service {
class Service;
}  // namespace kestrune::service

namespace kestrune::ui {

namespace pages {
class GraphicsPage;
class LibraryPage;
class PerformancePage;
class SettingsPage;
class TuningPage;
}  // namespace pages

namespace workers {
class MonitorWorker;
class SyncWorker;
class UpdateCheckWorker;
class UpdateDownloadWorker;
}  // namespace workers

// The tab buttons of the top bar, in order. The settings page has no tab: the gear opens it.
struct Tab {
    const char* key;
    const char* text;
};
inline constexpr Tab TABS[] = {{"games", "Games"}, {"graphics", "Graphics"}, {"performance", "Performance"}, {"tuning", "Tuning"}};

// How long the window's own timed steps take. The defaults are the program's; tests shorten
// them rather than sit through real seconds.
struct Timings {
    // The first automatic release check, when one is due, this long after the window is built.
    int first_check_ms = 4000;
    // How long a message stays in the status bar.
    int status_ms = 8000;
};

// What the window talks to outside itself. The defaults are the real sites and the real
// system folders; tests point them at a local server and a quiet machine.
struct WindowSetup {
    std::string version_url = online::updates::VERSION_URL;  // the update site's version.json
    std::string profiles_api = online::sync::REPO_API;       // the profile repository's contents
    // The live readings; absent: a monitor for the detected card on the real system.
    std::optional<system::monitor::Monitor> monitor;
    Timings timings;
};

// The program's one window: the top bar with the tabs, the announcement of a newer release,
// the five pages and the status bar. It is the one place that holds the service; each page
// gets only the piece it needs. It also owns the live monitor and the two online flows that
// any page may start: the release check with the in-place update, and the profile download.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(service::Service& service, WindowSetup setup = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shows the page with this key and checks its button.
    void show_page(const QString& key);
    // Asks the update site for a newer release; `manual` when the user asked.
    void check_for_updates(bool manual);
    // Downloads the community profiles.
    void start_sync();

    // The status function handed to the pages: a message in the status bar for the set time.
    const Status& status() const { return status_; }
    QString current_page() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* build_top_bar();
    QFrame* build_update_bar();
    void build_pages();
    void wire_pages();
    void add_shortcuts();
    // The first size and place within the screen's free area, or the ones of the last run.
    void place_on_screen();
    void remember_place();
    void start_monitor(std::optional<system::monitor::Monitor> monitor);
    void print_profile_errors() const;
    QString first_status() const;
    void schedule_first_check(int delay_ms);

    // The release check's three answers.
    void on_release_found(const online::updates::Release& release, bool manual);
    void on_newest(bool manual);
    void on_check_failed(const QString& message, bool manual);
    void remember_check_time();
    void offer(const online::updates::Release& release);

    // The update bar's buttons.
    void show_whats_new();
    void skip_version();
    void start_update();
    void on_update_installed(const QString& path);
    void on_update_failed(const QString& message);

    void on_profiles_done(int added, int changed);
    void on_profiles_failed(const QString& message);
    // Rescans the library, once no close-the-launcher flow is running.
    void reload_library();

    // True while a download that the close must wait for is still running.
    bool close_must_wait() const;
    // Called when such a download has ended: a close that waited for it goes on.
    void resume_close();
    // Stops the monitor and the art workers; safe to call twice.
    void stop_background();

    service::Service& service_;
    WindowSetup setup_;
    Status status_;

    QButtonGroup* tab_group_ = nullptr;
    QMap<QString, QPushButton*> buttons_;
    QStackedWidget* stack_ = nullptr;
    QMap<QString, QWidget*> pages_;
    pages::LibraryPage* library_ = nullptr;
    pages::GraphicsPage* graphics_ = nullptr;
    pages::PerformancePage* performance_ = nullptr;
    pages::TuningPage* tuning_ = nullptr;
    pages::SettingsPage* settings_ = nullptr;

    QFrame* update_bar_ = nullptr;
    QLabel* update_text_ = nullptr;
    QPushButton* whats_new_btn_ = nullptr;
    QPushButton* update_btn_ = nullptr;
    std::optional<online::updates::Release> offered_;
    QPointer<QProgressDialog> download_dialog_;

    QPointer<workers::MonitorWorker> monitor_;
    QPointer<workers::UpdateCheckWorker> check_;
    QPointer<workers::UpdateDownloadWorker> download_;
    QPointer<workers::SyncWorker> sync_;

    bool closing_ = false;
    bool stopped_ = false;
};

}  // namespace kestrune::ui
