#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <deque>
#include <optional>

class QLabel;

// Pictures Kestrune paints itself: sparklines and metric tiles, cover tiles, rounded
// thumbnails and the gauge logo. Every pixmap is made at a device pixel ratio of 2.
namespace kestrune::ui::kit::graphics {

// A cover tile is a 2 : 3 portrait picture of this many logical pixels.
inline constexpr int TILE_W = 150;
inline constexpr int TILE_H = 225;

// A small line chart of the last `maxlen` readings; absent readings leave gaps that the
// line bridges. The newest reading sits at the right edge.
class Sparkline : public QWidget {
    Q_OBJECT
public:
    explicit Sparkline(const QColor& colour, std::size_t maxlen = 60, std::optional<double> fixed_max = std::nullopt,
                       QWidget* parent = nullptr);

    void push(std::optional<double> value);

    const std::deque<std::optional<double>>& history() const { return history_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    std::size_t maxlen_;
    std::optional<double> fixed_max_;
    std::deque<std::optional<double>> history_;
};

// A card with an upper-case title, a big value, a sub-text and a sparkline.
class StatTile : public QFrame {
    Q_OBJECT
public:
    // `fixed_max` fixes the top of the sparkline's scale (100 for percentages, 110 for
    // temperatures); without it the scale follows the readings.
    explicit StatTile(const QString& title, const QColor& colour, std::optional<double> fixed_max = std::nullopt,
                      QWidget* parent = nullptr);

    // Shows `text` (or "—" when `raw` is absent) and `sub`, and pushes `raw` to the sparkline.
    void update_value(std::optional<double> raw, const QString& text, const QString& sub = {});

    QLabel* title;
    QLabel* value;
    QLabel* sub;
    Sparkline* spark;
};

// `source` scaled to cover `w` × `h` logical pixels (cut at the right or bottom) with
// rounded corners.
QPixmap rounded(const QPixmap& source, int w, int h, double radius);

// The gauge logo in the accent colours, `size` × `size` logical pixels.
QPixmap logo(int size = 26);

// A TILE_W × TILE_H cover tile: the cover image when `cover` names one that loads,
// otherwise a gradient generated from `name` with the name written on it; then the
// "PROFILE", "TUNED" and launcher badges. `cover` empty means no cover. Painted with
// `pixel_ratio` device pixels per logical pixel: the ratio of the screen times the scale the
// tile is shown at, so drawing it is a plain copy of its pixels.
QPixmap render_tile(const QString& cover, const QString& name, bool profile, bool tweaked, const QString& store = {},
                    qreal pixel_ratio = 2);

}  // namespace kestrune::ui::kit::graphics
