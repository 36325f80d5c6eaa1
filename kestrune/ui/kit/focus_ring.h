#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class QWidget;

// A ring round whichever control has the keyboard's focus, in every window of the program.
// The style sheet draws buttons, drop-downs and segments flat, which leaves the platform's own
// focus mark faint or gone; someone moving with Tab must still see where Space or Enter acts.
// The ring shows only after a focus change by keyboard, as the platform's own mark does, so a
// mouse click does not leave rings behind.
namespace kestrune::ui::kit::focus {

// A widget with this property set to true draws its own focus mark (the painted switch, the
// library grid's keyboard place) and is left alone.
inline constexpr char OWN_MARK[] = "kestrune_own_focus_mark";

// Width of the ring in pixels and its corner radius.
inline constexpr int RING_WIDTH = 2;
inline constexpr int RING_RADIUS = 5;

class FocusRing : public QObject {
public:
    // Follows the application's focus from now on, until destroyed.
    explicit FocusRing(QObject* parent = nullptr);
    ~FocusRing() override;

    // Whether `widget` gets the ring while it has the focus.
    static bool wants_ring(const QWidget* widget);
    // Whether the ring would show on `widget` now: it has the focus, and the focus came there
    // by keyboard.
    static bool showing(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* now);
    void paint_ring(QWidget* widget) const;

    QPointer<QWidget> target_;
    QColor colour_;
    bool painting_ = false;
};

}  // namespace kestrune::ui::kit::focus
