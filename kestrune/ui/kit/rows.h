#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <map>

class QComboBox;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace kestrune::ui::widgets {
class ToggleSwitch;
}

// One dark row per setting (name and help on the left, value and control on the right),
// titled sections of rows, the quiet expander, and the small stats card.
namespace kestrune::ui::rows {

// A small "?" whose tooltip explains a setting; hidden while there is no text.
class HelpDot : public QLabel {
    Q_OBJECT
public:
    explicit HelpDot(const QString& text = {}, QWidget* parent = nullptr);

    void set_help(const QString& text);
};

class Row : public QFrame {
    Q_OBJECT
public:
    // `kind` is "toggle", "combo", "slider" or "text" (anything else behaves as "text").
    explicit Row(const QString& title, const QString& help_text = {}, const QString& subtitle = {},
                 const QString& kind = QStringLiteral("toggle"), bool sub = false, QWidget* parent = nullptr);

    // Toggle rows: sets the switch without its toggled signal, then the value text and bar.
    void set_checked(bool on);
    // Slider rows: range, steps (page step 5 × step) and value, without the slider's signals.
    void set_slider(int low, int high, int value, int step = 1);
    // Shows or hides the accent bar.
    void set_on(bool on);
    // A non-empty text replaces the value text until an empty text gives it back to the
    // switch ("Enabled"/"Disabled") on a toggle row.
    void set_value_text(const QString& text);
    void set_note(const QString& text);
    void set_help(const QString& text);
    // Enables or disables the control (if any) and the title.
    void set_available(bool ok);

    // The control by type; null when the row is of another kind.
    widgets::ToggleSwitch* toggle() const;
    QComboBox* combo() const;
    QSlider* slider() const;

    QString kind;
    QFrame* bar;
    QLabel* title;
    HelpDot* help;
    QLabel* subtitle;
    QLabel* note;
    QFrame* right;
    QLabel* value;             // not laid out on combo and slider rows
    QWidget* control = nullptr;
    QLabel* box = nullptr;     // slider rows only

private:
    void show_switch_state(bool on);

    bool custom_value_ = false;
    QString bar_colour_;
};

// A titled stack of rows with optional side text and one outline action button.
class Section : public QWidget {
    Q_OBJECT
public:
    explicit Section(const QString& title, const QString& action_text = {}, QWidget* parent = nullptr);

    template <class W>
    W* add(W* widget) {
        append_row(widget);
        return widget;
    }
    void set_side_text(const QString& text);

    QLabel* title;
    QLabel* side;
    QPushButton* action_btn = nullptr;
    QVBoxLayout* rows_lay;

Q_SIGNALS:
    void action();

private:
    void append_row(QWidget* widget);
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

}  // namespace kestrune::ui::rows
