#pragma once

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <map>

class QComboBox;
class QKeyEvent;
class QHBoxLayout;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace kestrune::ui::kit::widgets {
class ToggleSwitch;
}

// The one family of setting rows every page is built from: a row per setting, the section
// that stacks rows (a titled stack or a card), the quiet expander, and the small stats card.
namespace kestrune::ui::kit::rows {

// The control a row builds for itself. Callers react to the user through the control's
// own signals (the switch's toggled, the drop-down's activated, the slider's valueChanged).
enum class RowKind {
    toggle,  // an on/off switch
    combo,   // a drop-down
    slider,  // a horizontal slider with a number box beside it
    text,    // no control of its own; any other value of the type behaves as this one
};

// Where a row sits, which decides its look.
enum class RowLook {
    // A dark row ("arow") of two halves: the name, "?" dot, subtitle and note on the left;
    // the value text and the control on the right, with an accent bar at the left edge
    // while the setting is on. The rows of a stack section.
    section,
    // The same, indented under the row above ("arowSub").
    section_sub,
    // A transparent row on a card: title ("rowtitle"), description ("muted") and warning
    // note on the left, the control alone at the right edge; no value text and no bar.
    card,
};

// A small "?" whose tooltip explains a setting; hidden while there is no text.
class HelpDot : public QLabel {
    Q_OBJECT
public:
    explicit HelpDot(const QString& text = {}, QWidget* parent = nullptr);

    void set_help(const QString& text);
    // Shows the explanation beside the dot, as hovering does; for the keyboard (Space or Enter
    // on the focused dot, F1 anywhere in its row).
    void show_help();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// One setting.
class Row : public QFrame {
    Q_OBJECT
public:
    explicit Row(const QString& title, const QString& help_text = {}, const QString& subtitle = {},
                 RowKind kind = RowKind::toggle, RowLook look = RowLook::section, QWidget* parent = nullptr);

    // Toggle rows: sets the switch without its toggled signal, then the value text and bar.
    void set_checked(bool on);
    // Slider rows: range, steps (page step 5 × step) and value, without the slider's signals.
    void set_slider(int low, int high, int value, int step = 1);
    // Shows or hides the accent bar (section looks).
    void set_on(bool on);
    // Section looks: a non-empty text replaces the value text until an empty text gives it
    // back to the switch ("Enabled"/"Disabled") on a toggle row.
    void set_value_text(const QString& text);
    // Shows the warning note with `text`, or hides it for empty text.
    void set_note(const QString& text);
    void set_help(const QString& text);
    // Enables or disables the control (if any) and the title.
    void set_available(bool ok);
    // Puts a caller's widget (a button, a chip, a holder of several) at the right end of a
    // row that has no control of its own, and makes it the row's control. A row that
    // already has a control keeps it.
    void set_control(QWidget* widget);

    // The control by type; null when the row is of another kind.
    widgets::ToggleSwitch* toggle() const;
    QComboBox* combo() const;
    QSlider* slider() const;

    const RowKind kind;
    const RowLook look;
    QLabel* title = nullptr;
    HelpDot* help = nullptr;
    QLabel* subtitle = nullptr;  // the description, on a card
    QLabel* note = nullptr;
    QWidget* control = nullptr;
    // The value half; null on card rows.
    QFrame* bar = nullptr;
    QFrame* right = nullptr;
    QLabel* value = nullptr;  // not laid out on combo and slider rows
    QLabel* box = nullptr;    // slider rows only

private:
    void build_section_row(const QString& title_text, const QString& help_text, const QString& subtitle_text);
    void build_card_row(const QString& title_text, const QString& help_text, const QString& subtitle_text);
    void add_text(QWidget* owner, QVBoxLayout* lay, const QString& title_text, const QString& help_text,
                  const QString& subtitle_text);
    void build_control(QWidget* owner);
    void place_section_control(QHBoxLayout* lay);
    void show_switch_state(bool on);
    // Gives the control the row's title as its accessible name and the row's texts (subtitle,
    // help, note) as its description, so a screen reader says what a switch or drop-down is for
    // and why it may be unavailable; kept up to date when the help or the note changes.
    void describe_control();

    bool custom_value_ = false;
    QString bar_colour_;
};

// How a section shows its rows.
enum class SectionLook {
    // Transparent: an "asection" title with optional side text and one outline action
    // button at its right, over rows 2 pixels apart. Holds rows in the section look.
    stack,
    // A frame named "card" growing sideways only: an optional upper-case "section" title
    // over rows with a 1-pixel separator between each two. Holds rows in the card look,
    // and any other content the page adds to `rows_lay`.
    card,
};

// A titled container of rows.
class Section : public QFrame {
    Q_OBJECT
public:
    // `action_text` gives a stack section its action button; a card has none.
    explicit Section(const QString& title = {}, SectionLook look = SectionLook::stack,
                     const QString& action_text = {}, QWidget* parent = nullptr);

    // Appends a row (on a card, after a separator when it is not the first) and returns it.
    template <class W>
    W* add(W* widget) {
        append_row(widget);
        return widget;
    }
    // Shows or hides a row together with the separator above it.
    void set_row_visible(QWidget* widget, bool visible);
    // Removes every row and whatever else follows the title, so a page can fill the
    // section again; the next row added is the first one and gets no separator.
    void clear_rows();
    // Rows added since the section was built or last emptied.
    int row_count() const { return rows_; }
    // Replaces the title text (upper-cased on a card); a card built without a title
    // keeps having none.
    void set_title(const QString& text);
    // Shows the side text, or hides it for empty text (stack sections only).
    void set_side_text(const QString& text);

    const SectionLook look;
    QLabel* title = nullptr;  // null on a card built without a title
    QLabel* side = nullptr;   // stack sections only
    QPushButton* action_btn = nullptr;
    // Where rows go. On a card this is the card's own layout, whose first item is the
    // title when there is one.
    QVBoxLayout* rows_lay = nullptr;

Q_SIGNALS:
    void action();

private:
    void build_stack(const QString& title_text, const QString& action_text);
    void build_card(const QString& title_text);
    void append_row(QWidget* widget);

    int rows_ = 0;
    QHash<QWidget*, QFrame*> separators_;
};

// A quiet header that shows or hides further rows; starts closed.
class Expander : public QWidget {
    Q_OBJECT
public:
    explicit Expander(const QString& title, const QString& hint = {}, QWidget* parent = nullptr);

    void set_open(bool open);
    bool is_open() const { return open_; }

    QPushButton* header;
    QWidget* body;
    QVBoxLayout* body_lay;

private:
    QString title_;
    QString hint_;
    bool open_ = false;
};

// One cell of a stats card: a small title over a value.
class StatBox : public QWidget {
    Q_OBJECT
public:
    explicit StatBox(const QString& title, QWidget* parent = nullptr);

    // Sets the value text, coloured when `colour` is given.
    void set(const QString& text, const QString& colour = {});
    // Places a widget under the title (hidden until show_widget).
    void add_widget(QWidget* widget);
    // Shows the extra widget instead of the value, or the value again.
    void show_widget(bool on);

    QLabel* title;
    QLabel* value;
    QWidget* widget = nullptr;
};

struct StatsCard {
    QFrame* frame;
    std::map<QString, StatBox*> boxes;
};

StatsCard stats_card(const QStringList& titles);

// Selects the item whose data equals `data` (the first item when none does) without the
// drop-down's signals.
void set_combo(QComboBox* combo, const QVariant& data);

// A row of a settings card, added to `card`: a title and description on the left, `control`
// at the right.
Row* card_row(Section* card, const QString& title, const QString& description = {}, QWidget* control = nullptr);

}  // namespace kestrune::ui::kit::rows
