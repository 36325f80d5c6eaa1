#pragma once

#include "kestrune/online/proton_install.h"
#include "kestrune/online/proton_releases.h"
#include "kestrune/ui/workers/workers.h"

#include <QString>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

// The Proton builds' work off the GUI thread: fetching the release lists and installing one
// build. Like every worker they touch neither widgets nor the service; they get what they need
// (the cache file, the target folder) when made, and report through signals.
namespace kestrune::ui::workers {

// Reads the release lists (or the kept answer offline).
class ProtonReleasesWorker : public Worker {
    Q_OBJECT
public:
    // `network` false reads only the answer kept from the last time.
    ProtonReleasesWorker(std::filesystem::path cache_file, std::string api, bool network = true, QObject* parent = nullptr);

    // The answer; read it once `loaded` has arrived.
    const online::proton_releases::ReleaseList& result() const { return result_; }

Q_SIGNALS:
    void loaded();

protected:
    void run() override;

private:
    std::filesystem::path cache_file_;
    std::string api_;
    bool network_;
    online::proton_releases::ReleaseList result_;
};

// Adds up the size of build folders, which on a cold disk takes long enough to be felt.
class FolderSizeWorker : public Worker {
    Q_OBJECT
public:
    FolderSizeWorker(std::vector<std::filesystem::path> folders, QObject* parent = nullptr);

Q_SIGNALS:
    void sized(const QString& folder, qint64 bytes);

protected:
    void run() override;

private:
    std::vector<std::filesystem::path> folders_;
};

// Downloads, checks and unpacks one build into a launcher's tool folder.
class ProtonInstallWorker : public Worker {
    Q_OBJECT
public:
    ProtonInstallWorker(online::proton_releases::Release release, std::filesystem::path folder, QObject* parent = nullptr);

    const online::proton_releases::Release& release() const { return release_; }
    // Asks the install to stop at its next step; it then fails with "cancelled" and leaves
    // nothing behind.
    void cancel() { cancel_ = true; }

Q_SIGNALS:
    // Bytes so far and expected (0 when unknown), whole percent of the download, and the step.
    void progress(qint64 received, qint64 total, int percent, const QString& stage);
    void done(const QString& path);
    void failed(const QString& message);

protected:
    void run() override;

private:
    online::proton_releases::Release release_;
    std::filesystem::path folder_;
    std::atomic<bool> cancel_{false};
};

}  // namespace kestrune::ui::workers
