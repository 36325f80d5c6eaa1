#pragma once

#include "kestrune/ui/workers/workers.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Cover and hero art for the library page, looked up off the GUI thread. Art wanted now (a game
// opened or added) gets a worker of its own at once; the covers of the whole library go
// through a queue in small batches, so that a tile that comes into view can jump the queue and
// a library of thousands of games still shows its visible covers first. What was found is kept
// for the life of the page; what was not is forgotten, so a later request searches again.
namespace kestrune::ui::pages {

class LibraryArt : public QObject {
    Q_OBJECT
public:
    using Job = workers::ArtWorker::Job;
    using Finder = workers::ArtWorker::Finder;
    // Makes a finder over the library as it is now; called for every new worker, so a worker
    // started after a rescan sees the new games.
    using FinderSource = std::function<Finder()>;

    explicit LibraryArt(FinderSource finders, QObject* parent = nullptr);
    ~LibraryArt() override;

    // The art found for the game, by kind ("cover" or "hero"); empty when none was found yet.
    QString path(const std::string& key, const std::string& kind) const;

    // Looks the jobs up now on a worker of their own, leaving out art already found and taking
    // them out of the cover queue.
    void request(std::vector<Job> jobs);
    // Adds covers to the background queue, in order; keys already queued or found are skipped.
    void queue_covers(const std::vector<std::string>& keys);
    // A tile without its cover came into view: that cover is looked up before the rest.
    void prefer(const std::string& key);

    // Stops every worker, waiting up to 3 s for each, and drops the queue. A worker still busy
    // after its wait is let go and deletes itself when its lookup ends.
    void stop();

    int running_workers() const { return static_cast<int>(running_.size()); }
    size_t queued_covers() const { return pending_.size(); }

Q_SIGNALS:
    void found(const QString& key, const QString& kind, const QString& path);

private:
    void start_worker(std::vector<Job> jobs, bool batch);
    void next_batches();
    std::vector<Job> take_batch();
    void store(const QString& key, const QString& kind, const QString& path);
    bool has(const std::string& key, const std::string& kind) const;

    FinderSource finders_;
    std::unordered_map<std::string, QString> covers_;
    std::unordered_map<std::string, QString> heroes_;
    std::vector<workers::ArtWorker*> running_;
    int batches_running_ = 0;
    bool stopped_ = false;

    std::deque<std::string> queue_;             // covers in library order
    std::unordered_set<std::string> pending_;   // the keys of queue_ not yet handed to a worker
    std::vector<std::string> wanted_;           // tiles seen without a cover, newest last
};

}  // namespace kestrune::ui::pages
