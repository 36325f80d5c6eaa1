/*
 * Builds the small widgets the pages are assembled from: labels, buttons, cards, chips, banners,
 * drop-downs, scroll areas, and the two input classes ToggleSwitch and Segmented. The builders
 * return widgets without a parent, which belong to the caller until a layout or container adopts
 * them. Looks come from object names matched by the style sheet, or from palette colours copied in
 * at construction, so a palette changed later leaves existing widgets as they are. Both input
 * classes let code set a state silently, so that their signals stand for the user's own action.
 */
#include "kestrune/ui/kit/widgets.h"

#include "kestrune/ui/kit/focus_ring.h"
#include "kestrune/ui/kit/theme.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrune::ui::kit::widgets {

using theme::P;

namespace {

constexpr int COMBO_ROW_HEIGHT = 28;

// Styled items, so the list's hover and selection colours from the style text apply.
class ComboRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The 20 extra pixels also reach showPopup, which asks the delegate for widths through
    // sizeHintForColumn.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width() + 20, COMBO_ROW_HEIGHT};
    }
};

class Combo : public QComboBox {
public:
    // The minimum has to be set before the base call, which lays out the list with it. It is
    // measured at each opening, so entries added since count too. A box 180 wide whose widest row
    // hints 220 opens a list of at least 232.
    void showPopup() override {
        // Long entries are never cut in a narrow box.
        view()->setMinimumWidth(std::max(width(), view()->sizeHintForColumn(0) + 12));
        QComboBox::showPopup();
    }

protected:
    // Scrolling a page over a drop-down must not change it: only one the user picked (it has
    // the keyboard's focus) takes the wheel; otherwise the page scrolls on.
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QComboBox::wheelEvent(event);
    }

    // As Qt paints a drop-down, but an entry too long for the closed box ends in "…" instead
    // of being cut off in the middle of a word.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        // Fills the option with the current entry, icon and state. Shortening the text below
        // changes only this copy, so currentText() still returns the whole entry.
        initStyleOption(&option);
        // Frame and arrow go first, because the label is painted on top of them.
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - ELIDE_ROOM);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

private:
    // The style's own padding inside the field, which the text does not get.
    static constexpr int ELIDE_ROOM = 4;
};

// The arguments fill %1 to %7 by position, and %2 serves twice, so a colour added in the middle
// shifts the numbers of those after it.
QString combo_list_style() {
    return QStringLiteral(
               "QAbstractItemView { background: %1; color: %2; border: 1px solid %3; outline: 0; padding: 2px; }"
               "QAbstractItemView::item { padding: 0px 8px; border-radius: 3px; }"
               "QAbstractItemView::item:hover { background: %4; color: %2; }"
               "QAbstractItemView::item:selected { background: %5; color: %6; }"
               "QAbstractItemView::item:disabled { color: %7; }")
        .arg(P(u"card_hi"), P(u"text"), P(u"border"), P(u"border_hi"), P(u"accent_btn"), P(u"on_accent"), P(u"dim"));
}

}  // namespace

QLabel* label(const QString& text, const QString& obj, bool wrap) {
    auto* result = new QLabel(text);
    if (!obj.isEmpty()) result->setObjectName(obj);
    result->setWordWrap(wrap);
    return result;
}

QPushButton* button(const QString& text, const QString& kind, std::function<void()> on_click) {
    // Works on a copy: "Save & quit" is stored as "Save && quit" and shown as "Save & quit".
    // Reading text() back gives the doubled form.
    auto* result = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")));
    if (!kind.isEmpty()) result->setObjectName(kind);
    result->setCursor(Qt::PointingHandCursor);
    // Calling an empty std::function would throw, so without a handler nothing is connected. The
    // button is also the context object, so the connection ends with it.
    if (on_click) QObject::connect(result, &QPushButton::clicked, result, [on_click = std::move(on_click)] { on_click(); });
    return result;
}

Card card(int spacing, QMargins margins) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    // Maximum makes the size hint the upper limit for the height, so spare room on a page is not
    // spent on stretching cards.
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(margins);
    lay->setSpacing(spacing);
    return {frame, lay};
}

QFrame* separator() {
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("sep"));
    return line;
}

QWidget* side_by_side(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("clear"));
    auto* lay = new QHBoxLayout(holder);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(spacing);
    for (QWidget* widget : widgets) lay->addWidget(widget);
    return holder;
}

// Alpha is written with two decimals: "#F5C451" at 0.16 gives "rgba(245, 196, 81, 0.16)".
QString tint(const QString& hex_colour, double alpha) {
    const QColor colour(hex_colour);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(alpha, 0, 'f', 2);
}

// Replaces the label's whole style text, so calling it again recolours an existing chip.
void style_chip(QLabel* label, const QString& fg, const QString& bg) {
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 2px 8px;"
                                        " font-size: 11px; font-weight: 600;")
                             .arg(bg.isEmpty() ? tint(fg, 0.16) : bg, fg));
}

QLabel* chip(const QString& text, const QString& fg, const QString& bg) {
    auto* result = label(text);
    style_chip(result, fg, bg);
    result->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return result;
}

QLabel* banner(const QString& text, const QString& kind) {
    // A kind needs two palette roles, its own name for the text and the name with "_bg" for the
    // background. A kind the palette does not know, such as "info", falls back to "warning".
    const QString role = P(kind).isEmpty() ? QStringLiteral("warning") : kind;
    auto* result = label(text, {}, true);
    // The text is read as HTML, so a literal less-than sign or ampersand has to arrive escaped.
    result->setTextFormat(Qt::RichText);
    result->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 10px 14px; font-size: 12px;")
                              .arg(P(role + QStringLiteral("_bg")), P(role)));
    return result;
}

QComboBox* combo() {
    auto* box = new Combo;
    // Focus from a click or the keyboard, never from the wheel passing over it.
    box->setFocusPolicy(Qt::StrongFocus);
    // The view does not take ownership of a delegate; the box as parent deletes it.
    box->setItemDelegate(new ComboRowDelegate(box));
    QAbstractItemView* list = box->view();
    list->setMouseTracking(true);
    list->setAutoFillBackground(true);
    list->setStyleSheet(combo_list_style());
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

void name_drop_down(QComboBox* box, const QString& name) {
    box->setAccessibleName(name);
    QWidget* parent = box->parentWidget();
    // Without a parent there are no siblings to hold a label, so only the accessible name is set.
    if (!parent) return;
    QLabel* label = nullptr;
    for (auto* candidate : parent->findChildren<QLabel*>(QStringLiteral("controlLabel"), Qt::FindDirectChildrenOnly)) {
        // Drop-downs under one parent each have a label of the same object name; the buddy tells
        // which belongs to this box.
        if (candidate->buddy() == box) label = candidate;
    }
    if (!label) {
        label = new QLabel(parent);
        label->setObjectName(QStringLiteral("controlLabel"));
        // An explicit hide keeps the label hidden when its parent is shown later.
        label->hide();
        label->setBuddy(box);
    }
    label->setText(name);
}

QScrollArea* scroller(QWidget* inner) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Overwrites any name `inner` had. The selector below needs it, so that the background applies
    // to this widget and not to its children.
    inner->setObjectName(QStringLiteral("scrollInner"));
    inner->setStyleSheet(QStringLiteral("QWidget#scrollInner { background: %1; }").arg(P(u"bg")));
    area->setWidget(inner);
    return area;
}

PageScroller page_scroller(int max_width) {
    auto* outer = new QWidget;
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(24, 22, 24, 24);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("clear"));
    column->setMaximumWidth(max_width);
    auto* lay = new QVBoxLayout(column);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(14);
    row->addStretch();
    // The column outranks the two zero-stretch spacers until it reaches max_width; then they share
    // the rest. With a maximum of 980, an outer width of 1248 leaves 1200 inside the margins and
    // about 110 on each side.
    row->addWidget(column, 100);
    row->addStretch();
    return {scroller(outer), lay};
}

void copy_to_clipboard(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// ToggleSwitch

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent),
      track_on_(theme::colour(u"accent_btn")),
      track_off_(theme::colour(u"border")),
      track_disabled_(theme::colour(u"card_hi")),
      focus_ring_(theme::colour(u"text")),
      knob_disabled_(theme::colour(u"dim")),
      // A dark on-accent colour (the NVIDIA set) means a white knob would glare on the light track.
      knob_on_(P(u"on_accent").compare(u"#FFFFFF", Qt::CaseInsensitive) == 0 ? QColor(Qt::white)
                                                                               : theme::colour(u"on_accent")) {
    // A QAbstractButton is not checkable by default; without this a click would never flip the
    // switch or emit toggled.
    setCheckable(true);
    setProperty(focus::OWN_MARK, true);
    // paintEvent and sizeHint use the same 44 and 24 as literals, so all three change together.
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
}

void ToggleSwitch::set_quiet(bool on) {
    // Blocks the signals until the method returns, so a page can show a stored state without its
    // toggled handlers taking it for the user's choice.
    const QSignalBlocker blocker(this);
    setChecked(on);
    update();
}

QSize ToggleSwitch::sizeHint() const {
    return {44, 24};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool on = isChecked();
    const bool enabled = isEnabled();
    // Disabled outranks on and off in the colours; the knob's position still shows the state.
    painter.setBrush(!enabled ? track_disabled_ : on ? track_on_ : track_off_);
    painter.drawRoundedRect(QRectF(0, 0, 44, 24), 12, 12);
    painter.setBrush(!enabled ? knob_disabled_ : on ? knob_on_ : QColor(Qt::white));
    // The 18-pixel knob keeps a gap of 3 on either side: off spans 3 to 21, on spans 23 to 41 of
    // 44.
    painter.drawEllipse(QRectF(on ? 23 : 3, 3, 18, 18));
    // A ring round the track while the switch has the keyboard's focus: without one, someone
    // moving through the page with Tab cannot see which switch Space would flip.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(focus_ring_, 2));
        // A 2-pixel pen is centred on its outline, so the inset of 1 keeps the whole ring inside
        // the widget.
        painter.drawRoundedRect(QRectF(1, 1, 42, 22), 11, 11);
    }
}

// Segmented

Segmented::Segmented(const Choices& choices, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("clear"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(1);
    group_->setExclusive(true);
    // The size is unsigned, so subtracting 1 from an empty list would wrap round.
    const std::size_t last = choices.empty() ? 0 : choices.size() - 1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // Named copies: clang 14 cannot capture a structured binding in a lambda.
        const QString key = choices[i].first;
        const QString& text = choices[i].second;
        // A single choice is both first and last, and gets "segFirst".
        const char* name = i == 0 ? "segFirst" : i == last ? "segLast" : "seg";
        auto* choice = button(text, QString::fromLatin1(name));
        choice->setCheckable(true);
        group_->addButton(choice);
        // Keys must be unique, since a repeated one replaces the earlier button in the hash.
        buttons.insert(key, choice);
        lay->addWidget(choice);
        // Uses clicked rather than toggled, which is why set_value stays silent. No button starts
        // checked, so value() is empty until set_value or a click.
        connect(choice, &QPushButton::clicked, this, [this, key] { Q_EMIT changed(key); });
    }
}

void Segmented::set_value(const QString& key) {
    // An unknown key yields a null pointer and is skipped. The exclusive group unchecks the
    // previous button.
    if (auto* choice = buttons.value(key)) choice->setChecked(true);
}

QString Segmented::value() const {
    // The hash has no fixed order, which does not matter here: the exclusive group allows one
    // checked button at most.
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        if (it.value()->isChecked()) return it.key();
    }
    return {};
}

}  // namespace kestrune::ui::kit::widgets
