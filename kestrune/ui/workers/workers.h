#pragma once

#include "kestrune/online/sync.h"
#include "kestrune/online/updates.h"
#include "kestrune/system/monitor.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The work that runs off the GUI thread. Each worker reports only through signals, which
// arrive on the GUI thread as queued events; none touches a widget or the service. No failure
// escapes a worker's thread.
//
// Ownership: a worker object must outlive its thread. Whoever stops a worker and finds it
// still busy after the promised wait calls `release_when_finished()`: the object then deletes
// itself once its thread ends, and the program does not wait for it at exit.
namespace kestrune::ui::workers {

// A QThread that can be let go while still running.
class Worker : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
    ~Worker() override;

    // Takes the worker away from its parent; it deletes itself when its thread has ended
    // (at once when it is not running).
    void release_when_finished();
};

// One hardware sample per interval for the whole run.
class MonitorWorker : public Worker {
    Q_OBJECT
public:
    explicit MonitorWorker(system::monitor::Monitor monitor, double interval = 1.0, QObject* parent = nullptr);

    // Clears the running flag, wakes the thread from its pause and waits up to 2 s; true when
    // the thread has ended.
    bool stop();

Q_SIGNALS:
    void sampled(const kestrune::system::monitor::Snapshot& snapshot);

protected:
    void run() override;

private:
    system::monitor::Monitor monitor_;
    double interval_;
    std::mutex pause_mutex_;
    std::condition_variable wake_;
    bool running_ = true;  // guarded by pause_mutex_
};

// Looks art up for a list of (game key, art kind) jobs, in order.
class ArtWorker : public Worker {
    Q_OBJECT
public:
    using Finder = std::function<std::optional<std::filesystem::path>(const std::string& key, const std::string& kind)>;
    using Job = std::pair<std::string, std::string>;

    ArtWorker(Finder finder, std::vector<Job> jobs, QObject* parent = nullptr);

    // Clears the running flag and waits up to 3 s; true when the thread has ended. A lookup in
    // progress always completes first.
    bool stop();

Q_SIGNALS:
    void loaded(const QString& key, const QString& kind, const QString& path);

protected:
    void run() override;

private:
    Finder finder_;
    std::vector<Job> jobs_;
    std::atomic<bool> running_{true};
};

// Downloads the community profiles into a folder.
class SyncWorker : public Worker {
    Q_OBJECT
public:
    // `api` is the profile repository's contents address (the real one by default).
    explicit SyncWorker(std::filesystem::path dest, QObject* parent = nullptr, std::string api = online::sync::REPO_API);

    // Asks the download to end before its next file (each file already written is complete);
    // `failed` then reports "Cancelled.". Does not wait.
    void request_stop();

Q_SIGNALS:
    void status(const QString& text);
    void done(int added, int changed);
    void failed(const QString& message);

protected:
    void run() override;

private:
    std::filesystem::path dest_;
    std::string api_;
    std::atomic<bool> stop_requested_{false};
};

// Replaces the running AppImage with a release's, after checking its SHA-256.
class UpdateDownloadWorker : public Worker {
    Q_OBJECT
public:
    UpdateDownloadWorker(online::updates::Release release, std::filesystem::path target, QObject* parent = nullptr);

Q_SIGNALS:
    void progress(int percent);
    void done(const QString& path);
    void failed(const QString& message);

protected:
    void run() override;

private:
    online::updates::Release release_;
    std::filesystem::path target_;
};

// Asks the update site for a newer release on a detached thread: the process never waits for
// it, so a slow server never holds up closing the window. Results arrive on the GUI thread
// as long as this object lives.
class UpdateCheckWorker : public QObject {
    Q_OBJECT
public:
    // `url` is the release file to read (the update site's by default).
    explicit UpdateCheckWorker(QObject* parent = nullptr, std::string url = online::updates::VERSION_URL);

    void start();
    bool isRunning() const;

Q_SIGNALS:
    void found(const kestrune::online::updates::Release& release);
    void latest();
    void failed(const QString& message);

private:
    std::string url_;
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kestrune::ui::workers
