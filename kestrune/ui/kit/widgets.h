#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The styled building blocks every page is assembled from. They take their colours from
// the palette when built and their look from the style sheet through their object names.
// Setting rows, and the sections and cards that hold them, are in rows.h.
namespace kestrune::ui::kit::widgets {

// A text label; named `obj` when given, word-wrapped when `wrap`.
QLabel* label(const QString& text = {}, const QString& obj = {}, bool wrap = false);

// A push button with a pointing-hand cursor, named `kind` when given. Every "&" in `text`
// is doubled, so an ampersand shows as itself instead of marking a shortcut letter.
QPushButton* button(const QString& text, const QString& kind = {}, std::function<void()> on_click = {});

struct Card {
    QFrame* frame;
    QVBoxLayout* lay;
};

// A frame named "card" that grows sideways but not beyond its content downwards.
Card card(int spacing = 0, QMargins margins = QMargins(18, 14, 18, 14));

// A 1-pixel line (through the style sheet).
QFrame* separator();
// `widgets` in a row, `spacing` pixels apart, on a holder without a background of its own.
QWidget* side_by_side(std::initializer_list<QWidget*> widgets, int spacing = 12);

// "rgba(r, g, b, a)" for a "#RRGGBB" colour: Qt reads eight-digit hex with the alpha first,
// so translucent colours in style texts are written this way.
QString tint(const QString& hex_colour, double alpha);

// The chip look: background `bg`, or the text colour at 16 % when `bg` is empty.
void style_chip(QLabel* label, const QString& fg, const QString& bg = {});
QLabel* chip(const QString& text, const QString& fg, const QString& bg = {});

// A word-wrapped rich-text note coloured by its kind: "warning", "success" or "error".
QLabel* banner(const QString& text, const QString& kind = QStringLiteral("warning"));

// A drop-down with 28-pixel rows whose list is never narrower than its longest entry.
QComboBox* combo();
// Names a drop-down for assistive technology. On Linux that names a drop-down by the label it
// is labelled by (its accessible name is its current entry there), and Qt finds that label
// only among the drop-down's siblings: a label that is never shown, beside `box`, says `name`.
// Call once `box` has its parent; calling again updates the name.
void name_drop_down(QComboBox* box, const QString& name);

// A scroll area that fits `inner` to its width and never scrolls sideways.
QScrollArea* scroller(QWidget* inner);

struct PageScroller {
    QScrollArea* area;
    QVBoxLayout* lay;  // the centred content column
};

// A scrollable page whose content column is centred and at most `max_width` wide.
PageScroller page_scroller(int max_width = 980);

void copy_to_clipboard(const QString& text);

// A painted on/off switch of 44 × 24 pixels. Emits the usual toggled(on) when flipped.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    // Sets the state without emitting toggled.
    void set_quiet(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor track_on_;
    QColor track_off_;
    QColor track_disabled_;
    QColor focus_ring_;
    QColor knob_disabled_;
    QColor knob_on_;
};

// Mutually exclusive buttons side by side, keyed by choice key.
class Segmented : public QWidget {
    Q_OBJECT
public:
    using Choices = std::vector<std::pair<QString, QString>>;  // (key, text)

    explicit Segmented(const Choices& choices, QWidget* parent = nullptr);

    // Checks the button of `key` without emitting; an unknown key changes nothing.
    void set_value(const QString& key);
    // The checked key, or empty when none is checked.
    QString value() const;

    QHash<QString, QPushButton*> buttons;

Q_SIGNALS:
    // Emitted on every click, also on the button that was already checked.
    void changed(const QString& key);

private:
    QButtonGroup* group_;
};

}  // namespace kestrune::ui::kit::widgets
