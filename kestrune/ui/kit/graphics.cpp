#include "kestrune/ui/kit/graphics.h"

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"

#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrune::ui::kit::graphics {

namespace {

constexpr qreal PIXEL_RATIO = 2;

QPixmap transparent_pixmap(int w, int h, qreal ratio = PIXEL_RATIO) {
    QPixmap out(qRound(w * ratio), qRound(h * ratio));
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    return out;
}

// The interface's own font families, so painted text matches the styled text around it.
QFont painted_font(int point_size) {
    QFont font;
    font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("Segoe UI")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(point_size);
    font.setBold(true);
    return font;
}

// Draws `image` scaled to cover w × h logical pixels from the top-left corner; the excess
// past the right or bottom edge falls outside the painter's clip.
void draw_covering(QPainter& painter, const QImage& image, int w, int h, qreal ratio = PIXEL_RATIO) {
    QImage scaled = image.scaled(qRound(w * ratio), qRound(h * ratio), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), scaled);
}

// Reads a picture no larger than needed to cover w × h logical pixels: a 600 × 900 cover
// shown as a 150 × 225 tile is decoded at a quarter of its size (JPEG decodes smaller for
// nearly nothing), which keeps scrolling through thousands of covers smooth.
QImage read_cover(const QString& path, int w, int h, qreal ratio) {
    QImageReader reader(path);
    const QSize full = reader.size();
    const QSize wanted(qRound(w * ratio), qRound(h * ratio));
    if (full.isValid() && full.width() > wanted.width() && full.height() > wanted.height()) {
        reader.setScaledSize(full.scaled(wanted, Qt::KeepAspectRatioByExpanding));
    }
    return reader.read();
}

// The same name always gives the same hue.
int tile_hue(const QString& name) {
    std::uint64_t sum = 0;
    for (const char32_t code_point : name.toUcs4()) sum += code_point;
    return int((sum * 37) % 360);
}

void draw_generated_tile(QPainter& painter, const QString& name) {
    const int hue = tile_hue(name);
    QLinearGradient gradient(0, 0, TILE_W, TILE_H);
    gradient.setColorAt(0, QColor::fromHsl(hue, 90, 70));
    gradient.setColorAt(1, QColor::fromHsl((hue + 40) % 360, 90, 32));
    painter.fillRect(QRectF(0, 0, TILE_W, TILE_H), gradient);
    painter.setFont(painted_font(13));
    painter.setPen(QColor(255, 255, 255, 230));
    painter.drawText(QRectF(12, 12, TILE_W - 24, TILE_H - 24), Qt::AlignCenter | Qt::TextWordWrap, name);
}

// A badge at a negative x is placed from the right edge: x = -6 is 6 pixels from it.
void draw_badge(QPainter& painter, const QString& text, int x, int y, const QColor& background, const QColor& foreground) {
    painter.setFont(painted_font(7));
    const int width = painter.fontMetrics().horizontalAdvance(text) + 12;
    const QRectF box(x >= 0 ? x : TILE_W + x - width, y, width, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(foreground);
    painter.drawText(box, Qt::AlignCenter, text);
}

using History = std::deque<std::optional<double>>;

// The reading drawn at the top edge: the fixed top when there is one, otherwise a little
// above the largest reading (1 when every reading is 0).
double scale_top(const History& history, std::optional<double> fixed_max) {
    if (fixed_max && *fixed_max != 0) return *fixed_max;
    std::optional<double> largest;
    for (const auto& v : history) {
        if (v && (!largest || *v > *largest)) largest = v;
    }
    const double top = largest.value_or(0) * 1.15;
    return top == 0 ? 1 : top;
}

// The present readings as points in a w × h area 2 pixels below the widget's top. The
// history is right-aligned, so the newest reading sits at the right edge and a short
// history grows in from the right; readings above `top` are drawn at the top.
std::vector<QPointF> sparkline_points(const History& history, std::size_t maxlen, double top, double w, double h) {
    const double step = w / std::max<double>(1, double(maxlen) - 1);
    const double x0 = w - step * double(history.size() - 1);
    std::vector<QPointF> points;
    points.reserve(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (!history[i]) continue;
        points.emplace_back(x0 + double(i) * step, 2 + h - std::min(*history[i] / top, 1.0) * h);
    }
    return points;
}

}  // namespace

// Sparkline

Sparkline::Sparkline(const QColor& colour, std::size_t maxlen, std::optional<double> fixed_max, QWidget* parent)
    : QWidget(parent), colour_(colour), maxlen_(std::max<std::size_t>(maxlen, 1)), fixed_max_(fixed_max) {
    setMinimumHeight(46);
}

void Sparkline::push(std::optional<double> value) {
    if (history_.size() >= maxlen_) history_.pop_front();
    history_.push_back(value);
    update();
}

void Sparkline::paintEvent(QPaintEvent*) {
    const auto present = std::count_if(history_.begin(), history_.end(), [](const auto& v) { return v.has_value(); });
    if (present < 2) return;

    const std::vector<QPointF> points = sparkline_points(history_, maxlen_, scale_top(history_, fixed_max_), width(), height() - 4);
    QPainterPath line(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) line.lineTo(points[i]);
    QPainterPath area = line;
    const double baseline = height() - 2;
    area.lineTo(points.back().x(), baseline);
    area.lineTo(points.front().x(), baseline);
    area.closeSubpath();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colour_;
    fill.setAlpha(45);
    painter.fillPath(area, fill);
    QPen pen(colour_, 2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(line, pen);
}

// StatTile

StatTile::StatTile(const QString& title_text, const QColor& colour, std::optional<double> fixed_max, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("card"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 12, 16, 10);
    lay->setSpacing(2);
    title = widgets::label(title_text.toUpper(), QStringLiteral("section"));
    value = widgets::label(QStringLiteral("—"), QStringLiteral("bignum"));
    sub = widgets::label({}, QStringLiteral("dim"));
    spark = new Sparkline(colour, 60, fixed_max);
    lay->addWidget(title);
    lay->addWidget(value);
    lay->addWidget(sub);
    lay->addWidget(spark);
}

void StatTile::update_value(std::optional<double> raw, const QString& text, const QString& sub_text) {
    value->setText(raw ? text : QStringLiteral("—"));
    sub->setText(sub_text);
    spark->push(raw);
}

// Pixmaps

QPixmap rounded(const QPixmap& source, int w, int h, double radius) {
    QPixmap out = transparent_pixmap(w, h);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), radius, radius);
    painter.setClipPath(clip);
    if (!source.isNull()) draw_covering(painter, source.toImage(), w, h);
    return out;
}

QPixmap logo(int size) {
    QPixmap out = transparent_pixmap(size, size);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 256.0, size / 256.0);

    QLinearGradient gradient(0, 0, 256, 256);
    gradient.setColorAt(0, theme::colour(u"accent_btn_hover"));
    gradient.setColorAt(1, theme::colour(u"accent_btn").darker(160));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 56, 56);

    QPen pen(Qt::white, 18);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(52, 64, 152, 152), 30 * 16, 240 * 16);
    const QPointF centre(128, 140);
    const double needle = qDegreesToRadians(50.0);
    painter.drawLine(centre, centre + QPointF(70 * std::cos(needle), -70 * std::sin(needle)));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 14, 14);
    return out;
}

QPixmap render_tile(const QString& cover, const QString& name, bool profile, bool tweaked, const QString& store,
                    qreal pixel_ratio) {
    QPixmap out = transparent_pixmap(TILE_W, TILE_H, pixel_ratio);
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, TILE_W, TILE_H), 8, 8);
    painter.setClipPath(clip);

    const QImage image = cover.isEmpty() ? QImage() : read_cover(cover, TILE_W, TILE_H, pixel_ratio);
    if (!image.isNull()) {
        draw_covering(painter, image, TILE_W, TILE_H, pixel_ratio);
    } else {
        draw_generated_tile(painter, name);
    }

    const int bottom = TILE_H - 24;
    if (profile) {
        draw_badge(painter, QStringLiteral("✦ PROFILE"), -6, 6, theme::colour(u"accent_btn"), theme::colour(u"on_accent"));
    }
    if (tweaked) {
        draw_badge(painter, QStringLiteral("● TUNED"), 6, bottom, theme::colour(u"card"), theme::colour(u"success"));
    }
    if (!store.isEmpty()) {
        draw_badge(painter, store.toUpper(), -6, bottom, QColor(QStringLiteral("#e6101114")), QColor(QStringLiteral("#e8eaed")));
    }
    return out;
}

}  // namespace kestrune::ui::kit::graphics
