#include "kestrune/ui/workers/workers.h"

#include "kestrune/launch/profiles.h"
#include "kestrune/online/sync.h"
#include "kestrune/ui/workers/background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <thread>

namespace kestrune::ui::workers {

namespace {

constexpr unsigned long MONITOR_STOP_WAIT_MS = 2000;
constexpr unsigned long ART_STOP_WAIT_MS = 3000;
// The monitor's interval is kept to whole tenths of a second, at least one.
constexpr auto PAUSE_STEP = std::chrono::milliseconds(100);

// Derives from std::exception so that the catch in SyncWorker::run() handles it like a download
// error and sends its text with `failed`.
struct Cancelled : std::exception {
    const char* what() const noexcept override { return "Cancelled."; }
};

QString text_of(const std::exception& error) { return QString::fromStdString(error.what()); }

void register_types() {
    qRegisterMetaType<kestrune::system::monitor::Snapshot>();
    qRegisterMetaType<kestrune::online::updates::Release>();
}

}  // namespace

Worker::~Worker() {
    // A worker is only destroyed after its thread ended (see release_when_finished); wait
    // rather than let Qt abort if that rule is ever broken.
    if (isRunning()) wait();
}

void Worker::release_when_finished() {
    // A parent deletes its children, so a worker still attached could be destroyed while its
    // thread runs.
    setParent(nullptr);
    if (!isRunning()) {
        deleteLater();
        return;
    }
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    // The thread may have ended between the test and the connection.
    if (isFinished()) deleteLater();
}

// ---- monitor -------------------------------------------------------------------------------

MonitorWorker::MonitorWorker(system::monitor::Monitor monitor, double interval, QObject* parent)
    : Worker(parent), monitor_(std::move(monitor)), interval_(interval) {
    register_types();
}

bool MonitorWorker::stop() {
    {
        const std::lock_guard lock(pause_mutex_);
        running_ = false;
    }
    // The pause between samples ends at once: closing the window never waits for it.
    wake_.notify_all();
    return wait(MONITOR_STOP_WAIT_MS);
}

void MonitorWorker::run() {
    const BackgroundScope scope;
    const auto pause = PAUSE_STEP * std::max(1, static_cast<int>(interval_ * 10 + 0.5));
    std::unique_lock lock(pause_mutex_);
    while (running_) {
        lock.unlock();
        try {
            Q_EMIT sampled(monitor_.sample());
        } catch (const std::exception&) {
            // A failed sample is skipped; the next pass tries again.
        }
        lock.lock();
        if (wake_.wait_for(lock, pause, [this] { return !running_; })) return;
    }
}

// ---- art -----------------------------------------------------------------------------------

ArtWorker::ArtWorker(Finder finder, std::vector<Job> jobs, QObject* parent)
    : Worker(parent), finder_(std::move(finder)), jobs_(std::move(jobs)) {}

bool ArtWorker::stop() {
    running_ = false;
    return wait(ART_STOP_WAIT_MS);
}

void ArtWorker::run() {
    const BackgroundScope scope;
    for (const auto& [key, kind] : jobs_) {
        if (!running_) return;
        std::optional<std::filesystem::path> found;
        try {
            found = finder_(key, kind);
        } catch (const std::exception&) {
            // A failed lookup counts as not found; the next job still runs.
        }
        // Only hits are emitted; the receiver hears nothing about a job that found no art.
        if (found) {
            Q_EMIT loaded(QString::fromStdString(key), QString::fromStdString(kind), QString::fromStdString(found->string()));
        }
    }
}

// ---- profiles ------------------------------------------------------------------------------

SyncWorker::SyncWorker(std::filesystem::path dest, QObject* parent, std::string api)
    : Worker(parent), dest_(std::move(dest)), api_(std::move(api)) {}

void SyncWorker::request_stop() { stop_requested_ = true; }

void SyncWorker::run() {
    const BackgroundScope scope;
    try {
        // The download reports before every file: the place to give up between two files.
        const auto report = [this](const std::string& text) {
            if (stop_requested_) throw Cancelled();
            Q_EMIT status(QString::fromStdString(text));
        };
        const auto counts = online::sync::fetch_profiles(dest_, report, 15, api_, {}, launch::profile_problem);
        Q_EMIT done(counts.added, counts.changed);
    } catch (const std::exception& error) {
        Q_EMIT failed(text_of(error));
    }
}

// ---- update download -----------------------------------------------------------------------

UpdateDownloadWorker::UpdateDownloadWorker(online::updates::Release release, std::filesystem::path target, QObject* parent)
    : Worker(parent), release_(std::move(release)), target_(std::move(target)) {
    register_types();
}

void UpdateDownloadWorker::run() {
    const BackgroundScope scope;
    try {
        const auto path = online::updates::download_appimage(release_, target_, [this](int percent) { Q_EMIT progress(percent); });
        Q_EMIT done(QString::fromStdString(path.string()));
    } catch (const std::exception& error) {
        Q_EMIT failed(text_of(error));
    }
}

// ---- update check --------------------------------------------------------------------------

UpdateCheckWorker::UpdateCheckWorker(QObject* parent, std::string url) : QObject(parent), url_(std::move(url)) {
    register_types();
}

bool UpdateCheckWorker::isRunning() const { return running_->load(); }

void UpdateCheckWorker::start() {
    if (running_->exchange(true)) return;
    // The thread only holds copies and a guarded pointer: this object may be gone, and the
    // window closed, long before a slow server answers.
    QPointer<UpdateCheckWorker> self(this);
    auto running = running_;
    std::thread([self, running, url = url_] {
        const BackgroundScope scope;
        std::function<void(UpdateCheckWorker&)> deliver;
        try {
            if (auto release = online::updates::check(url)) {
                deliver = [release = *release](UpdateCheckWorker& worker) { Q_EMIT worker.found(release); };
            } else {
                deliver = [](UpdateCheckWorker& worker) { Q_EMIT worker.latest(); };
            }
        } catch (const std::exception& error) {
            deliver = [message = text_of(error)](UpdateCheckWorker& worker) { Q_EMIT worker.failed(message); };
        }
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [self, running, deliver] {
                    running->store(false);
                    if (self) deliver(*self);
                },
                Qt::QueuedConnection);
        } else {
            running->store(false);
        }
    }).detach();
}

}  // namespace kestrune::ui::workers
