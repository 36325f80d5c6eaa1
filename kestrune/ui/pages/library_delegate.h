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
    // `cell` is the grid cell each item fills.
    explicit LibraryTileDelegate(QSize cell, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QSize cell_;
    QColor hover_;
    QColor selected_;
    QColor focus_;
    QColor text_;
    QColor muted_;
};

}  // namespace kestrune::ui::pages
