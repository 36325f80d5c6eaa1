/*
 * Makes push buttons appear as page tabs to assistive technology and lets the keyboard move along
 * a row of them. The constructors of the tab and the row both register one accessibility factory,
 * which picks the interface by the object's class. A row sees key presses through an event filter
 * on the tabs added to it and switches by clicking the target tab, so keyboard, mouse and screen
 * reader all end in the same clicked signal.
 */
#include "kestrune/ui/kit/tabs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include <mutex>

namespace kestrune::ui::kit::tabs {

namespace {

// A tab button as assistive technology sees it. Without this a checkable push button is a
// "toggle button" whose press action only ticks it, and a screen reader user cannot tell the
// tabs from switches.
class PageTabInterface : public QAccessibleWidget {
public:
    explicit PageTabInterface(PageTab* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        QString result = QAccessibleWidget::text(kind);
        // With no name from the base class, the label serves, its doubled ampersands undone: "A &&
        // B" is read as "A & B".
        if (kind == QAccessible::Name && result.isEmpty()) result = button()->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
        return result;
    }

    QAccessible::State state() const override {
        QAccessible::State result = QAccessibleWidget::state();
        result.selectable = true;
        result.selected = button()->isChecked();
        result.checkable = false;
        result.checked = false;
        return result;
    }

    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // click() rather than setChecked(), so that the handlers of clicked run and the page
            // changes.
            if (button()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    // The cast holds because the constructor accepts nothing but a PageTab.
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

QAccessibleInterface* tab_interfaces(const QString&, QObject* object) {
    if (auto* tab = qobject_cast<PageTab*>(object)) return new PageTabInterface(tab);
    if (auto* row = qobject_cast<TabRow*>(object)) return new QAccessibleWidget(row, QAccessible::PageTabList);
    // Null lets Qt try its other factories for this object.
    return nullptr;
}

void install_interfaces() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(tab_interfaces); });
}

}  // namespace

PageTab::PageTab(const QString& text, const QString& kind, QWidget* parent) : QPushButton(text, parent) {
    install_interfaces();
    setObjectName(kind);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

PageTab* page_tab(const QString& text, const QString& kind, std::function<void()> on_click) {
    // Qt takes a single "&" as a shortcut mark, so "R&D" is stored as "R&&D" to show as written.
    auto* tab = new PageTab(QString(text).replace(u'&', QStringLiteral("&&")), kind);
    // An empty function is not connected, since calling it would throw.
    if (on_click) QObject::connect(tab, &QPushButton::clicked, tab, [on_click = std::move(on_click)] { on_click(); });
    return tab;
}

TabRow::TabRow(QWidget* parent) : QWidget(parent) {
    install_interfaces();
    setObjectName(QStringLiteral("clear"));
    setAccessibleName(QStringLiteral("Pages"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
}

void TabRow::add(PageTab* tab) {
    tab->installEventFilter(this);
    layout()->addWidget(tab);
    tabs_.append(tab);
}

bool TabRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto at = static_cast<int>(tabs_.indexOf(qobject_cast<QPushButton*>(watched)));
    if (at < 0 || tabs_.isEmpty()) return false;
    const int count = static_cast<int>(tabs_.size());
    int next = -1;
    switch (static_cast<QKeyEvent*>(event)->key()) {
        // Adding count keeps the remainder from going negative: with 4 tabs, left from 0 gives (0
        // + 4 - 1) % 4 = 3.
        case Qt::Key_Left: next = (at + count - 1) % count; break;
        case Qt::Key_Right: next = (at + 1) % count; break;
        case Qt::Key_Home: next = 0; break;
        case Qt::Key_End: next = count - 1; break;
        default: return false;
    }
    // The page follows the focus, as in a tab bar: arrowing to a tab shows its page.
    QPushButton* tab = tabs_[next];
    tab->setFocus(Qt::TabFocusReason);
    tab->click();
    // Consumed, or the button's own arrow handling could move the focus again.
    return true;
}

}  // namespace kestrune::ui::kit::tabs
