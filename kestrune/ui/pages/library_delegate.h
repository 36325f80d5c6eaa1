#pragma once

#include <QColor>
#include <QStyledItemDelegate>

// Paints one cell of the library grid: the cover tile, the game's name under it in at most two
// lines, and the hover, selection and keyboard-focus looks around them.
namespace kestrune::ui::pages {

// A property of the view: true while the grid is worked with the keyboard. The focus ring is
// only drawn then, so a mouse user never sees a frame around a tile nobody chose.
inline constexpr const char* KEYBOARD_PLACE = "keyboard_place";

class LibraryTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `cell` is the grid cell each item fills; `tile` the size the cover tile is drawn at in it
    // (the painted tile is scaled to it).
    explicit LibraryTileDelegate(QSize cell, QObject* parent = nullptr);
    LibraryTileDelegate(QSize cell, QSize tile, QObject* parent = nullptr);

    void set_sizes(QSize cell, QSize tile);
    QSize tile_size() const { return tile_; }

    // Where the favourite star sits in an item's cell: the tile's top-left corner. A click there
    // marks or unmarks the game; the star shows on favourites and, outlined, on the tile under
    // the mouse.
    QRect star_rect(const QRect& cell) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QRect tile_rect(const QRect& cell) const;
    void paint_star(QPainter* painter, const QRect& cell, bool favourite) const;

    QSize cell_;
    QSize tile_;
    QColor hover_;
    QColor selected_;
    QColor focus_;
    QColor text_;
    QColor muted_;
    QColor star_;
};

}  // namespace kestrune::ui::pages
