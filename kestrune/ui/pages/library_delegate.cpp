/*
 * Paints one game of the grid in layers: the highlight behind, the keyboard ring, the cover, the
 * star over it and the name below. The layout follows from the cell rectangle the view passes in
 * and the stored tile size, with tile_rect() as the base that both the cover and star_rect() build
 * on. Changing that geometry therefore moves the picture, star and name together.
 */
#include "kestrune/ui/pages/library_delegate.h"

#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/pages/library_model.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

#include <cmath>

namespace kestrune::ui::pages {

namespace {

// Used above the tile and on both sides of the name; the tile's sideways place comes from centring
// instead.
constexpr int TILE_PAD = 6;          // around the tile inside its cell
constexpr int NAME_GAP = 6;     // between the tile and the name
constexpr int NAME_LINE_COUNT = 2;   // a longer name ends in "…"; the tooltip has it whole
constexpr double CELL_RADIUS = 10;
constexpr int STAR_SIZE = 26;

// `text` broken into at most `max_lines` lines of `width` pixels, the last one elided.
QStringList name_lines(const QString& text, const QFont& font, int width, int max_lines) {
    QStringList lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at words where possible, but inside a word too wide for the line, so a long name
    // without spaces still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before textLength() is read, as it decides how much text the line
        // takes.
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just its own share, so that
        // eliding can tell whether something is cut off. With two lines allowed, this happens once
        // one line is stored.
        if (lines.size() == max_lines - 1) {
            lines << metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

}  // namespace

LibraryTileDelegate::LibraryTileDelegate(QSize cell, QObject* parent)
    : LibraryTileDelegate(cell, QSize(kit::graphics::TILE_W, kit::graphics::TILE_H), parent) {}

// The theme colours are looked up once here and kept, so a delegate goes on painting with the
// colours it was built with.
LibraryTileDelegate::LibraryTileDelegate(QSize cell, QSize tile, QObject* parent)
    : QStyledItemDelegate(parent), cell_(cell), tile_(tile), hover_(kit::theme::colour(u"card")),
      selected_(kit::theme::colour(u"card_hi")), focus_(kit::theme::colour(u"accent_btn")), text_(kit::theme::colour(u"text")),
      muted_(kit::theme::colour(u"muted")), star_(kit::theme::colour(u"warning")) {}

// Only stores the sizes: the caller has to make the view lay out and repaint its items.
void LibraryTileDelegate::set_sizes(QSize cell, QSize tile) {
    cell_ = cell;
    tile_ = tile;
}

QSize LibraryTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return cell_; }

QRect LibraryTileDelegate::tile_rect(const QRect& cell) const {
    // Centred sideways but fixed to the top, which leaves the spare height for the name. A tile
    // 160 wide in a cell 180 wide starts (180 - 160) / 2 = 10 pixels in.
    return QRect(cell.x() + (cell.width() - tile_.width()) / 2, cell.y() + TILE_PAD, tile_.width(), tile_.height());
}

QRect LibraryTileDelegate::star_rect(const QRect& cell) const {
    const QRect tile = tile_rect(cell);
    return QRect(tile.x() + 4, tile.y() + 4, STAR_SIZE, STAR_SIZE);
}

void LibraryTileDelegate::paint_star(QPainter* painter, const QRect& cell, bool favourite) const {
    const QRectF box = star_rect(cell);
    QPainterPath star;
    const QPointF centre = box.center();
    // With a box of 26 the points reach 26 / 2 - 3 = 10 pixels from the centre and the notches
    // 4.5, so the star stays inside its disc.
    const double outer = box.width() / 2.0 - 3, inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? inner : outer;
        // Ten corners, 36 degrees apart, alternate between point and notch. Starting at -90
        // degrees puts the first point at the top, because y grows downwards.
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0) {
            star.moveTo(point);
        } else {
            star.lineTo(point);
        }
    }
    star.closeSubpath();
    QPainterPath disc;
    disc.addEllipse(box);
    // The half-transparent disc goes first, so the star stands out on bright covers too.
    painter->fillPath(disc, QColor(0, 0, 0, 150));
    if (favourite) {
        painter->fillPath(star, star_);
    } else {
        painter->setPen(QPen(text_, 1.4));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(star);
    }
}

void LibraryTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    // Pulled in by a pixel so that smoothed edges stay within the cell.
    const QRectF cell = QRectF(option.rect).adjusted(1, 1, -1, -1);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected || hovered) {
        QPainterPath back;
        back.addRoundedRect(cell, CELL_RADIUS, CELL_RADIUS);
        painter->fillPath(back, selected ? selected_ : hover_);
    }
    // The keyboard's place in the grid, so arrow keys can be followed.
    const bool keyboard = option.widget && option.widget->property(KEYBOARD_PLACE).toBool();
    // Focus alone is not enough: the view must also have set the KEYBOARD_PLACE property,
    // otherwise no ring is drawn.
    if (keyboard && (option.state & QStyle::State_HasFocus)) {
        painter->setPen(QPen(focus_, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(cell.adjusted(1, 1, -1, -1), CELL_RADIUS, CELL_RADIUS);
    }

    const QRect tile_at = tile_rect(option.rect);
    const QPixmap tile = index.data(Qt::DecorationRole).value<QPixmap>();
    painter->drawPixmap(tile_at, tile);
    const bool favourite = index.data(LibraryModel::FavouriteRole).toBool();
    // Favourites keep their star; other games show an outlined one only under the pointer. It is
    // drawn after the cover, which would otherwise hide it.
    if (favourite || hovered) paint_star(painter, option.rect, favourite);
    const int top = tile_at.y();

    QFont font = option.font;
    font.setPixelSize(12);
    // The weight is settled before the name is measured, since heavier letters are wider and may
    // wrap differently.
    if (selected || hovered) font.setWeight(QFont::Medium);
    painter->setFont(font);
    painter->setPen(selected || hovered ? text_ : muted_);
    const int width = option.rect.width() - 2 * TILE_PAD;
    const QFontMetrics metrics(font);
    int y = top + tile_at.height() + NAME_GAP;
    for (const QString& line : name_lines(index.data(Qt::DisplayRole).toString(), font, width, NAME_LINE_COUNT)) {
        painter->drawText(QRect(option.rect.x() + TILE_PAD, y, width, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += metrics.lineSpacing();
    }
    painter->restore();
}

}  // namespace kestrune::ui::pages
