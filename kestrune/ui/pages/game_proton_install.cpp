// Installing, from the game page, a published Proton build that Steam does not have yet, and
// setting it for the game once it is in place.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/online/proton_releases.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/pages/game_header_section.h"
#include "kestrune/ui/workers/proton_workers.h"

#include <QPointer>
#include <QProgressDialog>

namespace kestrune::ui::pages {

namespace {

namespace releases = online::proton_releases;

// Only the kept list is read here: the page never waits on the network. The settings page's
// Proton builds card fetches it.
std::vector<releases::Release> kept_releases(const service::ProtonBuilds& builds) {
    return builds.releases(releases::API, false).releases;
}

}  // namespace

QStringList GamePage::proton_offers() const {
    QStringList offers;
    const auto builds = games_.proton_builds();
    if (!builds.install_folder(service::Launcher::steam)) return offers;
    for (const releases::Vendor vendor : {releases::Vendor::ge, releases::Vendor::cachy}) {
        for (const auto& release : kept_releases(builds)) {
            if (release.vendor != vendor) continue;
            if (!builds.is_installed(release.name, service::Launcher::steam)) offers << QString::fromStdString(release.name);
            break;  // the newest only
        }
    }
    return offers;
}

void GamePage::install_proton(const QString& build) {
    auto builds = games_.proton_builds();
    const auto folder = builds.install_folder(service::Launcher::steam);
    std::optional<releases::Release> release;
    for (const auto& entry : kept_releases(builds)) {
        if (QString::fromStdString(entry.name) == build) release = entry;
    }
    if (!folder || !release) return;

    auto* progress = new QProgressDialog(QStringLiteral("Downloading %1…").arg(build), QStringLiteral("Cancel"), 0, 100, this);
    progress->setWindowTitle(QStringLiteral("Installing %1").arg(build));
    progress->setObjectName(QStringLiteral("proton_install_progress"));
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);

    // The worker belongs to no page: it ends by itself, and deletes itself when its thread has.
    auto* worker = new workers::ProtonInstallWorker(*release, *folder);
    QPointer<workers::ProtonInstallWorker> guard(worker);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(progress, &QProgressDialog::canceled, worker, [guard] {
        if (guard) guard->cancel();
    });
    connect(this, &QObject::destroyed, worker, [guard] {
        if (guard) guard->cancel();
    });
    connect(worker, &workers::ProtonInstallWorker::progress, progress,
            [progress](qint64, qint64 total, int percent, const QString& stage) {
                if (stage == QLatin1String("unpacking")) progress->setLabelText(QStringLiteral("Checksum matches. Unpacking…"));
                if (total > 0) progress->setValue(percent);
            });
    connect(worker, &workers::ProtonInstallWorker::failed, this, [this, progress, build](const QString& message) {
        progress->deleteLater();
        if (message.contains(QStringLiteral("cancelled"))) {
            say(QStringLiteral("Installation of %1 cancelled; nothing was left behind.").arg(build));
            return;
        }
        dialogs::critical(this, QStringLiteral("Could not install"), QStringLiteral("%1 could not be installed:\n\n").arg(build) + message);
    });
    const quint64 generation = edit_.generation();
    connect(worker, &workers::ProtonInstallWorker::done, this, [this, progress, generation](const QString& path) {
        progress->deleteLater();
        auto after = games_.proton_builds();
        after.tools_changed();
        const auto found = after.find(std::filesystem::path(path.toStdString()).filename().string(), service::Launcher::steam);
        if (!found) return;
        if (!same_game(generation)) {
            say(QStringLiteral("✓  Installed %1 for Steam.").arg(QString::fromStdString(found->display)));
            return;
        }
        const QString shown = QString::fromStdString(found->display);
        if (editor_ && editor_->proton_for().tool == found->name) {
            fill_proton();
            say(QStringLiteral("✓  Installed %1 for Steam; %2 uses it.").arg(shown, name_));
            return;
        }
        // Setting it goes the usual way: Steam closed first, then the game's entry written.
        change_proton(QString::fromStdString(found->name));
    });
    worker->start();
}

}  // namespace kestrune::ui::pages
