#include "kestrune/ui/kit/focus_ring.h"

#include "kestrune/ui/kit/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace kestrune::ui::kit::focus {

FocusRing::FocusRing(QObject* parent) : QObject(parent), colour_(theme::colour(u"text")) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    // Every event passes here first, so a click anywhere is seen before it moves the focus.
    qApp->installEventFilter(this);
    follow(QApplication::focusWidget());
}

FocusRing::~FocusRing() {
    if (qApp) qApp->removeEventFilter(this);
}

bool FocusRing::wants_ring(const QWidget* widget) {
    if (!widget || widget->property(OWN_MARK).toBool()) return false;
    if (!(widget->focusPolicy() & Qt::TabFocus)) return false;
    // A scrolled view paints in its viewport, above anything drawn on the frame; lists and text
    // boxes show their focus through their current item and caret.
    return !qobject_cast<const QAbstractScrollArea*>(widget);
}

bool FocusRing::showing(const QWidget* widget) {
    return widget && widget->hasFocus() && wants_ring(widget) && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FocusRing::follow(QWidget* now) {
    if (target_) target_->update();
    target_ = wants_ring(now) ? now : nullptr;
    if (target_) target_->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        // Qt keeps "the focus came by keyboard" until the next keyboard move; a click ends it
        // here, so a control the mouse focused shows no ring (the painted switch follows too).
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window->testAttribute(Qt::WA_KeyboardFocusChange)) {
            window->setAttribute(Qt::WA_KeyboardFocusChange, false);
            if (target_) target_->update();
        }
        return false;
    }
    if (watched != target_ || event->type() != QEvent::Paint || painting_) return false;
    // The control paints itself first; the ring goes on top, inside its edge, so it needs no
    // room of its own and nothing moves when the focus comes or goes.
    painting_ = true;
    watched->event(event);
    painting_ = false;
    if (showing(target_)) paint_ring(target_);
    return true;
}

void FocusRing::paint_ring(QWidget* widget) const {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour_, RING_WIDTH));
    const qreal half = RING_WIDTH / 2.0;
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(half, half, -half, -half), RING_RADIUS, RING_RADIUS);
}

}  // namespace kestrune::ui::kit::focus
