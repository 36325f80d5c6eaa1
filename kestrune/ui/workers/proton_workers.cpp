/*
 * Runs the slow Proton jobs in worker threads and turns their outcomes into signals. Each run()
 * holds a BackgroundScope from its first line, so the thread counts as busy until it returns.
 * Exceptions from listing and installing are caught inside run() and become an error text, since
 * one leaving a thread would end the program.
 */
#include "kestrune/ui/workers/proton_workers.h"

#include "kestrune/service/proton_builds.h"
#include "kestrune/ui/workers/background.h"

namespace kestrune::ui::workers {

ProtonReleasesWorker::ProtonReleasesWorker(std::filesystem::path cache_file, std::string api, bool network, QObject* parent)
    : Worker(parent), cache_file_(std::move(cache_file)), api_(std::move(api)), network_(network) {}

void ProtonReleasesWorker::run() {
    const BackgroundScope scope;
    // load_releases never throws; anything else would be a fault of ours, still kept here.
    try {
        result_ = online::proton_releases::load_releases(cache_file_, api_, network_);
    } catch (const std::exception& error) {
        // Cleared first so that the answer carries the error alone. The signal below is sent
        // either way, so receivers have to look at the error.
        result_ = {};
        result_.error = error.what();
    }
    Q_EMIT loaded();
}

FolderSizeWorker::FolderSizeWorker(std::vector<std::filesystem::path> folders, QObject* parent)
    : Worker(parent), folders_(std::move(folders)) {}

void FolderSizeWorker::run() {
    const BackgroundScope scope;
    for (const auto& folder : folders_) {
        // Tested between folders only: a folder already being measured is finished and reported
        // before the worker stops.
        if (isInterruptionRequested()) return;
        Q_EMIT sized(QString::fromStdString(folder.string()), static_cast<qint64>(service::folder_size(folder)));
    }
}

ProtonInstallWorker::ProtonInstallWorker(online::proton_releases::Release release, std::filesystem::path folder, QObject* parent)
    : Worker(parent), release_(std::move(release)), folder_(std::move(folder)) {}

void ProtonInstallWorker::run() {
    const BackgroundScope scope;
    try {
        const auto path = online::proton_install::install(
            release_, folder_,
            [this](const online::proton_install::Progress& now) {
                Q_EMIT progress(static_cast<qint64>(now.received), static_cast<qint64>(now.total), now.percent,
                                QString::fromStdString(now.stage));
            },
            &cancel_);
        // Sent only after install() has returned; a cancelled or failed install ends in failed()
        // instead.
        Q_EMIT done(QString::fromStdString(path.string()));
    } catch (const std::exception& error) {
        Q_EMIT failed(QString::fromStdString(error.what()));
    }
}

}  // namespace kestrune::ui::workers
