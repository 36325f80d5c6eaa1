/*
 * Hands art lookups to worker threads and files the results by game key, one map for covers and
 * one for heroes. Queued covers flow from queue_covers() through take_batch() to a worker, and
 * each finished batch starts the next. Membership in pending_ decides whether a cover is still
 * waiting; queue_ and wanted_ only give the order and may hold stale keys. Worker signals are
 * received through this object, so the containers are touched on its own thread and need no lock.
 */
#include "kestrune/ui/pages/library_art.h"

#include <QPointer>

#include <algorithm>

namespace kestrune::ui::pages {

namespace {

// Small batches keep the queue responsive: a tile scrolled into view waits at most for the
// lookups already handed out. Two run side by side, so one slow download does not hold up
// every cover behind it.
constexpr size_t BATCH_SIZE = 12;
constexpr int PARALLEL_BATCHES = 2;
// Only the tiles seen last matter; older sightings have scrolled out of view long ago.
constexpr size_t WANTED_KEPT = 256;

const QString COVER_KIND = QStringLiteral("cover");

}  // namespace

LibraryArt::LibraryArt(FinderSource finders, QObject* parent) : QObject(parent), finders_(std::move(finders)) {}

LibraryArt::~LibraryArt() { stop(); }

QString LibraryArt::path(const std::string& key, const std::string& kind) const {
    const auto& found = kind == "hero" ? heroes_ : covers_;
    const auto it = found.find(key);
    return it == found.end() ? QString() : it->second;
}

bool LibraryArt::has(const std::string& key, const std::string& kind) const { return !path(key, kind).isEmpty(); }

void LibraryArt::store(const QString& key, const QString& kind, const QString& path) {
    (kind == COVER_KIND ? covers_ : heroes_)[key.toStdString()] = path;
    Q_EMIT found(key, kind, path);
}

void LibraryArt::request(std::vector<Job> jobs) {
    std::erase_if(jobs, [this](const Job& job) { return has(job.first, job.second); });
    if (jobs.empty()) return;
    for (const auto& [key, kind] : jobs) {
        // The key stays in queue_, but take_batch() skips it once it is gone from pending_.
        if (kind == "cover") pending_.erase(key);
    }
    start_worker(std::move(jobs), false);
}

void LibraryArt::queue_covers(const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        // The order of the two tests matters: a cover already found must not enter pending_, and a
        // failed insert means the key is already waiting.
        if (has(key, "cover") || !pending_.insert(key).second) continue;
        queue_.push_back(key);
    }
    next_batches();
}

void LibraryArt::prefer(const std::string& key) {
    if (!pending_.count(key)) return;
    wanted_.push_back(key);
    // Trimming only at twice the limit keeps it rare: the 513th entry cuts the list back to the
    // newest 256.
    if (wanted_.size() > 2 * WANTED_KEPT) wanted_.erase(wanted_.begin(), wanted_.end() - WANTED_KEPT);
}

std::vector<LibraryArt::Job> LibraryArt::take_batch() {
    std::vector<Job> batch;
    const auto take = [&](const std::string& key) {
        // Erasing succeeds once per waiting key, so repeats and stale entries take no place in the
        // batch. With 3 waiting keys in wanted_, up to 9 more come from queue_.
        if (pending_.erase(key)) batch.emplace_back(key, "cover");
    };
    // The tiles seen last are the ones on screen now.
    while (batch.size() < BATCH_SIZE && !wanted_.empty()) {
        take(wanted_.back());
        wanted_.pop_back();
    }
    while (batch.size() < BATCH_SIZE && !queue_.empty()) {
        take(queue_.front());
        queue_.pop_front();
    }
    return batch;
}

void LibraryArt::next_batches() {
    while (batches_running_ < PARALLEL_BATCHES) {
        auto batch = take_batch();
        if (batch.empty()) {
            queue_.clear();
            wanted_.clear();
            return;
        }
        start_worker(std::move(batch), true);
    }
}

void LibraryArt::start_worker(std::vector<Job> jobs, bool batch) {
    auto* worker = new workers::ArtWorker(finders_(), std::move(jobs), this);
    running_.push_back(worker);
    // Only queue batches count towards the limit; workers from request() run beside them.
    if (batch) ++batches_running_;
    connect(worker, &workers::ArtWorker::loaded, this, &LibraryArt::store);
    // A finish already queued may arrive after stop() has deleted the worker, hence the guarded
    // pointer.
    connect(worker, &QThread::finished, this, [this, worker = QPointer(worker), batch] {
        if (!worker) return;
        const auto it = std::find(running_.begin(), running_.end(), worker.data());
        if (it == running_.end()) return;  // stopped already
        running_.erase(it);
        worker->deleteLater();
        if (batch) {
            --batches_running_;
            next_batches();
        }
    });
    worker->start();
}

void LibraryArt::stop() {
    queue_.clear();
    pending_.clear();
    wanted_.clear();
    batches_running_ = 0;
    auto workers = std::move(running_);
    running_.clear();
    for (auto* worker : workers) {
        // Disconnecting first keeps late results and finishes from reaching this object, which may
        // be in its destructor.
        worker->disconnect(this);
        if (worker->stop()) {
            delete worker;
        } else {
            worker->release_when_finished();
        }
    }
}

}  // namespace kestrune::ui::pages
