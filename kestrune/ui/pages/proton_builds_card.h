#pragma once

#include "kestrune/online/proton_releases.h"
#include "kestrune/service/proton_builds.h"
#include "kestrune/ui/status.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kestrune::ui::kit::rows {
class Row;
class Section;
}  // namespace kestrune::ui::kit::rows

namespace kestrune::ui::workers {
class FolderSizeWorker;
class ProtonInstallWorker;
class ProtonReleasesWorker;
}  // namespace kestrune::ui::workers

// The settings page's "Proton builds" cards: installing the newest GE-Proton or Proton-CachyOS
// (or an older release) for Steam, Heroic or Lutris with progress and cancel, offering to move
// the games of older builds to the new one, and the installed builds of every launcher with
// where they live, their size and the games that use them, removable when the user installed
// them. The release lists are only asked for once the cards are first shown.
namespace kestrune::ui::pages {

class ProtonBuildsCard : public QWidget {
    Q_OBJECT
public:
    ProtonBuildsCard(service::ProtonBuilds builds, Status status, QWidget* parent = nullptr);
    ~ProtonBuildsCard() override;

    // The release service's address (tests point it at their own server).
    void set_api(std::string api) { api_ = std::move(api); }
    // Asks for the release lists again (also done when first shown, from the kept answer only
    // while KESTRUNE_NO_UPDATE_CHECK is set, as in the demo).
    void load_releases(bool network = true);
    // Reads the installed builds again.
    void refresh_installed();
    // Starts installing a release for the launcher chosen in the "For" drop-down.
    void install(const online::proton_releases::Release& release);
    // The newest release of a vendor, when the list has one.
    const online::proton_releases::Release* latest(online::proton_releases::Vendor vendor) const;
    bool installing() const;
    void cancel_install();
    // Removes a build after asking; with games on it, offers to send them back to the
    // launcher's default first.
    void remove_build(const service::InstalledBuild& build);
    // Moves every Steam game of a build to another installed build the user picks, in one save.
    void move_games_of(const service::InstalledBuild& build);

    // The parts the tests look at.
    QComboBox* launcher_choice() const { return for_combo_; }
    QComboBox* release_choice() const { return release_combo_; }
    QPushButton* latest_button(online::proton_releases::Vendor vendor) const;
    QLabel* list_status() const { return list_status_; }
    kit::rows::Row* progress_row() const { return progress_row_; }
    QProgressBar* progress_bar() const { return bar_; }
    kit::rows::Section* installed_card() const { return installed_card_; }
    const std::vector<online::proton_releases::Release>& releases() const { return releases_; }

Q_SIGNALS:
    // "Show games" on a build: the library should show only these games.
    void games_requested(const QStringList& keys, const QString& build);
    // A build was installed, removed or games moved: pages that show Proton choices refresh.
    void builds_changed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void releases_loaded();
    void show_progress(qint64 received, qint64 total, int percent, const QString& stage);
    void install_done(const QString& path);
    void install_failed(const QString& message);
    void offer_move(const std::string& build, service::Launcher launcher);
    void set_busy(bool busy);
    service::Launcher chosen_launcher() const;

    service::ProtonBuilds builds_;
    Status status_;
    std::string api_ = online::proton_releases::API;
    bool shown_once_ = false;
    bool asked_network_ = false;  // whether the last list came from asking the release service
    std::vector<online::proton_releases::Release> releases_;

    QComboBox* for_combo_ = nullptr;
    QComboBox* release_combo_ = nullptr;
    QPushButton* ge_btn_ = nullptr;
    QPushButton* cachy_btn_ = nullptr;
    QPushButton* older_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    QLabel* list_status_ = nullptr;
    kit::rows::Row* latest_row_ = nullptr;
    kit::rows::Row* progress_row_ = nullptr;
    QProgressBar* bar_ = nullptr;
    kit::rows::Section* actions_card_ = nullptr;
    kit::rows::Section* installed_card_ = nullptr;
    QPointer<workers::ProtonReleasesWorker> releases_worker_;
    QPointer<workers::ProtonInstallWorker> install_worker_;
    QPointer<workers::FolderSizeWorker> size_worker_;
    service::Launcher install_launcher_ = service::Launcher::steam;
};

// "1.2 GB", "450 MB": a size as the cards show it.
QString size_text(std::uint64_t bytes);

}  // namespace kestrune::ui::pages
