/*
 * Feeds one painting thread from a queue guarded by mutex_, with wake_ signalling new jobs or the
 * end.
 */
#include "kestrune/ui/workers/tile_painter.h"

#include "kestrune/ui/kit/graphics.h"

namespace kestrune::ui::workers {

TilePainter::TilePainter(QObject* parent) : QObject(parent) {
    qRegisterMetaType<Job>("kestrune::ui::workers::TilePainter::Job");
    // Started last, when the type is registered for queued delivery and the members run() uses
    // exist.
    thread_ = std::thread([this] { run(); });
}

TilePainter::~TilePainter() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so the thread cannot miss it between testing the condition and going
        // to sleep.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void TilePainter::paint(std::vector<Job> jobs) {
    {
        const std::lock_guard lock(mutex_);
        queue_.assign(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
    }
    wake_.notify_all();
}

void TilePainter::run() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Painted with the lock released, so paint() can replace the queue meanwhile without
        // waiting for this tile.
        const QImage tile =
            kit::graphics::render_tile_image(job.cover, job.name, job.profile, job.tuned, job.badge, job.pixel_ratio);
        // Queued to the painter's own thread, where the receivers live.
        Q_EMIT painted(job, tile);
    }
}

}  // namespace kestrune::ui::workers
