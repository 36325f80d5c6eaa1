/*
 * Builds the pieces of a settings page: rows with a title, help and a control, the sections that
 * stack them, a folding block and boxes of figures. A Row lays itself out in one of its looks,
 * makes the control its kind calls for, then copies its title, subtitle, help and note into that
 * control's accessible texts. Parts that a look does not build stay null, so the setters test for
 * them before use. State loaded through set_slider or set_combo is written with signals blocked,
 * so it does not pass for a user's edit. Qt parents own the widgets, and Section::clear_rows
 * deletes rows through the event loop, so row pointers must not be kept past it.
 */
#include "kestrune/ui/kit/rows.h"

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QToolTip>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace kestrune::ui::kit::rows {

using widgets::label;

namespace {

// A slider that takes the wheel only once the user picked it (it has the keyboard's focus), so
// scrolling the page over it never changes a setting by the way.
class RowSlider : public QSlider {
public:
    // StrongFocus accepts Tab and clicks but not the wheel. Under WheelFocus the wheel itself
    // would give the slider the focus, and the test in wheelEvent would then let it through.
    RowSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            // An ignored wheel event goes on to the parent widget, which lets the surrounding page
            // scroll.
            event->ignore();
            return;
        }
        QSlider::wheelEvent(event);
    }
};

const QString ENABLED = QStringLiteral("Enabled");
const QString DISABLED = QStringLiteral("Disabled");

// The label gets its parent here rather than when a layout takes it. That matters for labels which
// no layout ever takes, such as the value text of a drop-down row: the parent still deletes them,
// and showing one cannot open a window.
QLabel* child_label(const QString& text, const QString& obj, QWidget* parent, bool wrap = false) {
    auto* result = label(text, obj, wrap);
    result->setParent(parent);
    return result;
}

// Deletes a layout item and what it holds. Widgets go through the event loop, since the
// one being removed may be the button whose click asked for the removal.
void discard(QLayoutItem* item) {
    if (QWidget* widget = item->widget()) {
        // Deletion waits for the event loop, so the widget is hidden now; otherwise it would stay
        // painted among the rows that replace it.
        widget->hide();
        widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
        while (inner->count() > 0) discard(inner->takeAt(0));
    }
    // Deleting a widget's item leaves the widget itself alone, hence the deleteLater above. For a
    // nested layout the item is the layout object, emptied first so that its widgets go too. A
    // spacer needs nothing more than this.
    delete item;
}

}  // namespace

// HelpDot

HelpDot::HelpDot(const QString& text, QWidget* parent) : QLabel(QStringLiteral("?"), parent) {
    setObjectName(QStringLiteral("help"));
    setFixedSize(16, 16);
    setAlignment(Qt::AlignCenter);
    set_help(text);
}

// Sets the text, and with it whether the dot exists for the user at all: empty text clears the
// tooltip, takes the dot out of the Tab order and hides it. The tooltip must really be empty then,
// since show_help and Row::describe_control test it to learn whether there is help. The paragraph
// tag makes Qt treat the tooltip as rich text, which wraps long lines.
void HelpDot::set_help(const QString& text) {
    setToolTip(text.isEmpty() ? QString() : QStringLiteral("<p style='max-width:320px'>") + text + QStringLiteral("</p>"));
    // Reachable with Tab, so the explanation is not for mouse users only.
    setFocusPolicy(text.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
    // Only a general name; inside a Row, describe_control replaces it with one that includes the
    // row's title. This line resets that, so Row::set_help calls describe_control again
    // afterwards.
    setAccessibleName(text.isEmpty() ? QString() : QStringLiteral("Help"));
    setAccessibleDescription(Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text);
    // Showing a dot that has no parent yet would open it as a window of its own; it shows
    // with its parent later anyway.
    if (text.isEmpty()) {
        hide();
    } else if (parentWidget()) {
        show();
    }
}

// Opens the tooltip without waiting for the mouse to hover, just under the middle of the dot: with
// its 16 × 16 size that is the point (8, 16). Without help text it does nothing, so callers need
// not check.
void HelpDot::show_help() {
    if (toolTip().isEmpty()) return;
    QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), toolTip(), this);
}

void HelpDot::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F1: show_help(); return;
        case Qt::Key_Escape:
            // Escape is used up only while a tooltip is showing. Otherwise it falls through to
            // QLabel and can travel on to the parents, so a dialog around the row can still close
            // on it.
            if (QToolTip::isVisible()) {
                QToolTip::hideText();
                return;
            }
            break;
        default: break;
    }
    QLabel::keyPressEvent(event);
}

// Row

Row::Row(const QString& title_text, const QString& help_text, const QString& subtitle_text, RowKind row_kind,
         RowLook row_look, QWidget* parent)
    : QFrame(parent), kind(row_kind), look(row_look), bar_colour_(theme::P(u"accent_btn")) {
    if (look == RowLook::card) {
        build_card_row(title_text, help_text, subtitle_text);
    } else {
        build_section_row(title_text, help_text, subtitle_text);
    }
    // Has to come after the build step, because it reads the title, help, subtitle and note and
    // writes to the control, all of which are made there.
    describe_control();
    // F1 anywhere in the row (on its switch or drop-down) shows the row's help.
    auto* help_key = new QShortcut(QKeySequence(Qt::Key_F1), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(help_key, &QShortcut::activated, this, [this] {
        if (help) help->show_help();
    });
}

// The bar is 3 pixels wide and the name and value parts share the rest with equal stretch, so the
// value halves line up from row to row. The order inside the value half matters:
// place_section_control uses the value label and the control, so both must exist before it runs.
void Row::build_section_row(const QString& title_text, const QString& help_text, const QString& subtitle_text) {
    const bool sub = look == RowLook::section_sub;
    setObjectName(sub ? QStringLiteral("arowSub") : QStringLiteral("arow"));
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    bar = new QFrame(this);
    bar->setFixedWidth(3);
    lay->addWidget(bar);

    auto* name = new QWidget(this);
    name->setObjectName(QStringLiteral("clear"));
    auto* name_lay = new QVBoxLayout(name);
    // A sub-row's text starts 12 pixels further in than a normal row's (26 against 14), while its
    // bar and value half stay in line with the others.
    name_lay->setContentsMargins(sub ? 26 : 14, 9, 10, 9);
    name_lay->setSpacing(1);
    add_text(name, name_lay, title_text, help_text, subtitle_text);
    lay->addWidget(name, 1);

    right = new QFrame(this);
    right->setObjectName(QStringLiteral("arowValue"));
    auto* right_lay = new QHBoxLayout(right);
    right_lay->setContentsMargins(14, 6, 14, 6);
    right_lay->setSpacing(10);
    value = child_label({}, QStringLiteral("arowValueText"), right);
    build_control(right);
    place_section_control(right_lay);
    lay->addWidget(right, 1);

    // Gives the bar its first style sheet, the transparent one, so a new row starts out as off.
    set_on(false);
}

// This look makes no bar, value half or value label, which is why set_on and set_value_text return
// early on it. A text row has no control here; set_control may add one later.
void Row::build_card_row(const QString& title_text, const QString& help_text, const QString& subtitle_text) {
    setObjectName(QStringLiteral("clear"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 12, 0, 12);
    lay->setSpacing(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    add_text(this, text, title_text, help_text, subtitle_text);
    lay->addLayout(text, 1);
    build_control(this);
    if (control) lay->addWidget(control, 0, Qt::AlignVCenter);
    if (box) lay->addWidget(box, 0, Qt::AlignVCenter);
}

// The title line (title, "?" dot, stretch), the subtitle and the note, named for the look.
void Row::add_text(QWidget* owner, QVBoxLayout* lay, const QString& title_text, const QString& help_text,
                   const QString& subtitle_text) {
    const bool on_card = look == RowLook::card;
    auto* title_line = new QHBoxLayout;
    title_line->setSpacing(7);
    title = child_label(title_text, on_card ? QStringLiteral("rowtitle") : QStringLiteral("arowTitle"), owner);
    help = new HelpDot(help_text, owner);
    title_line->addWidget(title);
    title_line->addWidget(help);
    title_line->addStretch();
    lay->addLayout(title_line);
    subtitle = child_label(subtitle_text, on_card ? QStringLiteral("muted") : QStringLiteral("arowSubtitle"), owner, true);
    // Hidden rather than left out, so the label exists for describe_control, which skips a hidden
    // subtitle.
    if (subtitle_text.isEmpty()) subtitle->hide();
    lay->addWidget(subtitle);
    // The sheet styles the section look's note by name; a card row's note carries its own style.
    note = child_label({}, on_card ? QString() : QStringLiteral("arowNote"), owner, true);
    if (on_card) note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::P(u"warning")));
    note->hide();
    lay->addWidget(note);
}

// Makes the control as a child of `owner` but leaves placing it to the caller, since the two looks
// arrange it differently. The text kind makes none, which leaves the slot free for set_control.
void Row::build_control(QWidget* owner) {
    switch (kind) {
    case RowKind::toggle: {
        auto* toggle_switch = new widgets::ToggleSwitch(owner);
        // Covers changes made on the switch itself; set_checked calls show_switch_state directly.
        connect(toggle_switch, &widgets::ToggleSwitch::toggled, this, &Row::show_switch_state);
        control = toggle_switch;
        break;
    }
    case RowKind::combo: {
        QComboBox* drop_down = widgets::combo();
        drop_down->setParent(owner);
        control = drop_down;
        break;
    }
    case RowKind::slider: {
        auto* slider_control = new RowSlider(Qt::Horizontal, owner);
        slider_control->setObjectName(QStringLiteral("aslider"));
        // The application sheet gives every widget the page background, which would draw a
        // dark band around the groove on the lighter value half.
        slider_control->setStyleSheet(QStringLiteral("QSlider#aslider { background: transparent; }"));
        box = child_label(QString::number(slider_control->value()), QStringLiteral("valueBox"), owner);
        box->setAlignment(Qt::AlignCenter);
        box->setFixedWidth(52);
        // The box is the connection's context object, so the connection ends with it and the
        // lambda never writes to a deleted label.
        connect(slider_control, &QSlider::valueChanged, box, [this](int number) { box->setText(QString::number(number)); });
        control = slider_control;
        break;
    }
    case RowKind::text:
        break;
    }
}

// The value text beside a switch; a drop-down, or a slider and its number box, in place of
// the value text; the value text alone.
void Row::place_section_control(QHBoxLayout* lay) {
    switch (kind) {
    case RowKind::toggle:
        value->setText(DISABLED);
        lay->addWidget(value, 1);
        lay->addWidget(control, 0, Qt::AlignVCenter);
        return;
    case RowKind::combo:
        control->setObjectName(QStringLiteral("flat"));
        control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The value label is not added to the layout here or for a slider. It stays a hidden child
        // of the value half; shown, it would lie unplaced over the control.
        value->hide();
        lay->addWidget(control, 1);
        return;
    case RowKind::slider:
        value->hide();
        lay->addWidget(control, 1);
        lay->addWidget(box);
        return;
    case RowKind::text:
        break;
    }
    lay->addWidget(value, 1);
}

// Does nothing on a row without a switch. The text and the bar are updated by hand, so they are
// right without relying on a signal from set_quiet.
void Row::set_checked(bool on) {
    auto* toggle_switch = toggle();
    if (!toggle_switch) return;
    toggle_switch->set_quiet(on);
    show_switch_state(on);
}

void Row::set_slider(int low, int high, int number, int step) {
    auto* slider_control = slider();
    if (!slider_control) return;
    {
        // setRange may move the old value into the new range and report that as a change, so
        // range, steps and value are all set under one blocker.
        const QSignalBlocker blocker(slider_control);
        slider_control->setRange(low, high);
        slider_control->setSingleStep(step);
        slider_control->setPageStep(5 * step);
        slider_control->setValue(number);
    }
    // The blocker also silenced the box's own connection, so the number is written here. It is
    // read back from the slider because setValue clamps: 130 in a range of 0 to 100 shows as 100.
    box->setText(QString::number(slider_control->value()));
}

void Row::set_on(bool on) {
    if (!bar) return;
    // Pages show their state after every keystroke; a style sheet set again is parsed again.
    const QString sheet = QStringLiteral("background: %1;").arg(on ? bar_colour_ : QStringLiteral("transparent"));
    if (bar->styleSheet() != sheet) bar->setStyleSheet(sheet);
}

// Text given here takes over from the switch's own wording: while custom_value_ is set,
// show_switch_state moves only the bar. On a switch row, empty text ends that and brings back the
// wording for its present state.
void Row::set_value_text(const QString& text) {
    if (!value) return;
    custom_value_ = !text.isEmpty();
    if (custom_value_) {
        value->setText(text);
    } else if (auto* toggle_switch = toggle()) {
        value->setText(toggle_switch->isChecked() ? ENABLED : DISABLED);
    }
}

void Row::set_note(const QString& text) {
    note->setText(text);
    note->setVisible(!text.isEmpty());
    // The note is part of the control's accessible description, so that is rebuilt whenever the
    // note changes.
    describe_control();
}

void Row::set_help(const QString& text) {
    help->set_help(text);
    describe_control();
}

// Safe to repeat, since it rebuilds every text from the labels; the constructor, set_note and
// set_help call it. The help dot is named before the test for a control, so rows without one still
// get a named dot.
void Row::describe_control() {
    if (!title) return;
    const auto plain = [](const QString& text) {
        return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    };
    if (help && !help->toolTip().isEmpty()) help->setAccessibleName(QStringLiteral("Help: %1").arg(plain(title->text()).simplified()));
    if (!control) return;
    control->setAccessibleName(plain(title->text()).simplified());
    title->setBuddy(control);
    // The title sits in the other half of the row, where assistive technology does not look.
    if (auto* box = qobject_cast<QComboBox*>(control)) widgets::name_drop_down(box, plain(title->text()).simplified());
    QStringList parts;
    // isHidden asks about the subtitle's own state, not whether it is on screen. isVisible would
    // be false while the row is still being built, and the subtitle would be lost from the
    // description.
    for (const QString& text : {subtitle->isHidden() ? QString() : subtitle->text(), plain(help->toolTip()), note->text()}) {
        if (!text.trimmed().isEmpty()) parts << plain(text).simplified();
    }
    control->setAccessibleDescription(parts.join(QLatin1Char(' ')));
}

// Disables the control and the title but not the row itself, so the help dot can still be reached
// and read while the setting is unavailable.
void Row::set_available(bool ok) {
    if (control) control->setEnabled(ok);
    title->setEnabled(ok);
}

// Takes effect only while the row has no control, so in practice on the text kind, and only once.
// That keeps the casts in toggle, combo and slider valid: for those kinds the control is the one
// build_control made. Both looks use a QHBoxLayout, so the cast below holds too.
void Row::set_control(QWidget* widget) {
    if (control) return;
    control = widget;
    auto* lay = static_cast<QHBoxLayout*>(right ? right->layout() : layout());
    lay->addWidget(widget, 0, Qt::AlignVCenter);
}

widgets::ToggleSwitch* Row::toggle() const {
    return kind == RowKind::toggle ? static_cast<widgets::ToggleSwitch*>(control) : nullptr;
}

QComboBox* Row::combo() const {
    return kind == RowKind::combo ? static_cast<QComboBox*>(control) : nullptr;
}

QSlider* Row::slider() const {
    return kind == RowKind::slider ? static_cast<QSlider*>(control) : nullptr;
}

void Row::show_switch_state(bool on) {
    if (value && !custom_value_) value->setText(on ? ENABLED : DISABLED);
    set_on(on);
}

// Section

Section::Section(const QString& title_text, SectionLook section_look, const QString& action_text, QWidget* parent)
    : QFrame(parent), look(section_look) {
    if (look == SectionLook::card) {
        build_card(title_text);
    } else {
        build_stack(title_text, action_text);
    }
}

// Rows go into a nested layout of their own, which lets clear_rows empty it completely without
// touching the header. The stretch after it keeps the rows at the top when the section is taller
// than they are.
void Section::build_stack(const QString& title_text, const QString& action_text) {
    setObjectName(QStringLiteral("clear"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("clear"));
    header->setFixedHeight(32);
    auto* header_lay = new QHBoxLayout(header);
    header_lay->setContentsMargins(0, 0, 0, 0);
    title = child_label(title_text, QStringLiteral("asection"), header);
    side = child_label({}, QStringLiteral("dim"), header);
    side->hide();
    header_lay->addWidget(title);
    header_lay->addStretch();
    header_lay->addWidget(side);
    if (!action_text.isEmpty()) {
        action_btn = widgets::button(action_text, QStringLiteral("outline"), [this] { Q_EMIT action(); });
        action_btn->setParent(header);
        header_lay->addWidget(action_btn);
    }
    lay->addWidget(header);

    rows_lay = new QVBoxLayout;
    rows_lay->setSpacing(2);
    lay->addLayout(rows_lay);
    lay->addStretch();
}

// Here rows_lay is the card's own layout and a title, if there is one, is its first item, which
// clear_rows has to step over. A card built without a title cannot get one later, as set_title
// then finds no label. The action text is not used in this look.
void Section::build_card(const QString& title_text) {
    setObjectName(QStringLiteral("card"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    rows_lay = new QVBoxLayout(this);
    rows_lay->setSpacing(0);
    rows_lay->setContentsMargins(18, title_text.isEmpty() ? 8 : 14, 18, 6);
    if (!title_text.isEmpty()) {
        title = child_label(title_text.toUpper(), QStringLiteral("section"), this);
        rows_lay->addWidget(title);
    }
}

void Section::append_row(QWidget* widget) {
    // Counts rows rather than layout items, because the title is an item too. Three rows under a
    // title make six items: title, row, line, row, line, row.
    if (look == SectionLook::card && rows_ > 0) {
        QFrame* line = widgets::separator();
        rows_lay->addWidget(line);
        separators_.insert(widget, line);
    }
    rows_lay->addWidget(widget);
    ++rows_;
}

void Section::set_row_visible(QWidget* widget, bool visible) {
    widget->setVisible(visible);
    // Each line belongs to the row below it. The first row of a card and the rows of a stack have
    // no entry, so value() gives null and only the widget changes.
    if (QFrame* line = separators_.value(widget)) line->setVisible(visible);
}

void Section::clear_rows() {
    // A titled card keeps item 0 and takes item 1 until nothing follows it: with the six items of
    // three rows, five are removed. Elsewhere everything goes.
    const int keep = look == SectionLook::card && title ? 1 : 0;
    while (rows_lay->count() > keep) discard(rows_lay->takeAt(keep));
    // The map is keyed by widgets about to be deleted, so its entries must not outlive them.
    // Resetting the count lets the next first row start without a line.
    separators_.clear();
    rows_ = 0;
}

void Section::set_title(const QString& text) {
    if (title) title->setText(look == SectionLook::card ? text.toUpper() : text);
}

void Section::set_side_text(const QString& text) {
    if (!side) return;
    side->setText(text);
    side->setVisible(!text.isEmpty());
}

// Expander

Expander::Expander(const QString& title, const QString& hint, QWidget* parent)
    : QWidget(parent), title_(title), hint_(hint) {
    setObjectName(QStringLiteral("clear"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);

    auto* line = new QHBoxLayout;
    header = new QPushButton(this);
    header->setObjectName(QStringLiteral("expander"));
    header->setCursor(Qt::PointingHandCursor);
    line->addWidget(header);
    line->addStretch();
    lay->addLayout(line);

    body = new QWidget(this);
    body->setObjectName(QStringLiteral("clear"));
    body_lay = new QVBoxLayout(body);
    body_lay->setContentsMargins(0, 0, 0, 0);
    body_lay->setSpacing(16);
    lay->addWidget(body);

    connect(header, &QPushButton::clicked, this, [this] { set_open(!open_); });
    // Hides the body and writes the header's first text, which the constructor has not set until
    // now.
    set_open(false);
}

void Expander::set_open(bool open) {
    open_ = open;
    body->setVisible(open);
    QString text = (open ? QStringLiteral("⌃") : QStringLiteral("⌄")) + QStringLiteral("   ") + title_;
    if (!open && !hint_.isEmpty()) text += QStringLiteral("   ·   ") + hint_;
    // A button reads a single & as the mark of a shortcut key, so "Fan & pump" is passed as "Fan
    // && pump" to show as written. The text is built anew from title_ and hint_ each time, so the
    // doubling never piles up.
    header->setText(text.replace(u'&', QStringLiteral("&&")));
}

// StatBox

StatBox::StatBox(const QString& title_text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("clear"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(14, 10, 14, 10);
    lay->setSpacing(4);
    title = child_label(title_text, QStringLiteral("statTitle"), this);
    title->setAlignment(Qt::AlignCenter);
    value = child_label(QStringLiteral("—"), QStringLiteral("statValue"), this, true);
    value->setAlignment(Qt::AlignCenter);
    lay->addWidget(title);
    lay->addWidget(value);
}

// An empty colour clears the label's own style, so a colour from an earlier call does not stick.
void StatBox::set(const QString& text, const QString& colour) {
    value->setText(text);
    value->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(colour));
}

// The widget takes its place between title and value but starts hidden, so the box goes on showing
// its value until show_widget swaps the two.
void StatBox::add_widget(QWidget* extra) {
    widget = extra;
    widget->setParent(this);
    widget->hide();
    // The box's title names the widget for assistive technology (a drop-down by its label).
    widget->setAccessibleName(title->text());
    title->setBuddy(widget);
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, widget, 0, Qt::AlignHCenter);
}

void StatBox::show_widget(bool on) {
    if (!widget) return;
    widget->setVisible(on);
    value->setVisible(!on);
}

// Returns a frame without a parent, which the caller has to place or delete. The boxes are its
// children, so the pointers in the map last only as long as the frame. Lines go between boxes
// only: three titles give two. If a title occurs twice both boxes are shown, but the map holds
// just the later one.
StatsCard stats_card(const QStringList& titles) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("statsCard"));
    auto* lay = new QHBoxLayout(frame);
    lay->setContentsMargins(6, 4, 6, 4);
    lay->setSpacing(0);
    std::map<QString, StatBox*> boxes;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame(frame);
            line->setObjectName(QStringLiteral("vsep"));
            line->setFixedWidth(1);
            lay->addWidget(line);
        }
        auto* box = new StatBox(titles[i], frame);
        lay->addWidget(box, 1);
        boxes[titles[i]] = box;
    }
    return {frame, std::move(boxes)};
}

void set_combo(QComboBox* combo, const QVariant& data) {
    const QSignalBlocker blocker(combo);
    const int index = combo->findData(data);
    // findData gives -1 for data that is not in the list; the first entry is chosen then.
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

Row* card_row(Section* card, const QString& title, const QString& description, QWidget* control) {
    // The text kind creates no control of its own, which is what lets set_control accept the one
    // passed in. A null control leaves a row of text only.
    auto* row = card->add(new Row(title, {}, description, RowKind::text, RowLook::card));
    if (control) row->set_control(control);
    return row;
}

}  // namespace kestrune::ui::kit::rows
