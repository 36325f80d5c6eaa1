#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Paints library tiles on a thread of its own, so the rows a scroll is about to bring into
// view have their covers decoded, scaled and drawn before the grid asks for them; the grid's
// paint then only copies ready pictures. One tile at a time, in the order asked; a newer
// request replaces whatever has not started yet, so a fast scroll never queues up work for
// rows long gone.
namespace kestrune::ui::workers {

class TilePainter : public QObject {
    Q_OBJECT
public:
    // What one tile is painted from, and the key its picture is kept under.
    struct Job {
        QString cache_key;
        QString cover;
        QString name;
        bool profile = false;
        bool tuned = false;
        QString badge;
        qreal pixel_ratio = 1;
    };

    explicit TilePainter(QObject* parent = nullptr);
    // Waits for the tile being painted, if any, and drops the rest.
    ~TilePainter() override;

    void paint(std::vector<Job> jobs);

Q_SIGNALS:
    // Arrives on the thread the painter lives on.
    void painted(const kestrune::ui::workers::TilePainter::Job& job, const QImage& tile);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace kestrune::ui::workers
