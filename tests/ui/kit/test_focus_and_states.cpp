// What a control shows of its state, painted with the program's style sheet in both accents: a
// ring while it has the keyboard's focus (and none after the mouse put it there), a disabled
// look on every kind of button, and a tick in a checked check box.

#include "kestrune/ui/kit/focus_ring.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"

#include "ui/support.h"

#include <QAccessible>
#include <QApplication>
#include <QToolTip>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

namespace test_focus_and_states {

using namespace kestrune::ui;
using kestrune::system::gpu_detect::Vendor;
namespace fs = std::filesystem;

// How many pixels of the picture are close to `colour`.
int pixels_near(const QImage& image, const QColor& colour, int tolerance = 40) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// A window styled as the program's, holding the controls of one test.
struct Styled {
    QWidget window;
    QHBoxLayout* lay = new QHBoxLayout(&window);

    Styled() {
        window.setStyleSheet(kit::theme::stylesheet());
        window.resize(640, 120);
    }
    template <class W>
    W* add(W* widget) {
        lay->addWidget(widget);
        return widget;
    }
    void show() {
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window);
        QApplication::setActiveWindow(&window);
    }
};

class TestFocusAndStates : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }

    void cleanupTestCase() { kit::theme::set_vendor(Vendor::unknown); }

    void ring_follows_keyboard_focus_data() {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QString>("kind");
        for (const Vendor vendor : {Vendor::amd, Vendor::nvidia}) {
            for (const char* kind : {"primary", "secondary", "outline", "segFirst", "tab", "combo"}) {
                QTest::addRow("%s-%s", vendor == Vendor::amd ? "amd" : "nvidia", kind) << vendor << QString::fromLatin1(kind);
            }
        }
    }

    void ring_follows_keyboard_focus() {
        QFETCH(Vendor, vendor);
        QFETCH(QString, kind);
        kit::theme::set_vendor(vendor);
        Styled styled;
        kit::focus::FocusRing ring;
        QWidget* first = styled.add(kit::widgets::button(QStringLiteral("First"), QStringLiteral("secondary")));
        QWidget* control = nullptr;
        if (kind == QLatin1String("combo")) {
            auto* combo = kit::widgets::combo();
            combo->addItems({QStringLiteral("Disabled"), QStringLiteral("Enabled")});
            control = styled.add(combo);
        } else {
            auto* button = kit::widgets::button(QStringLiteral("Choose"), kind);
            button->setCheckable(kind == QLatin1String("segFirst") || kind == QLatin1String("tab"));
            control = styled.add(button);
        }
        styled.show();
        const QColor ring_colour = kit::theme::colour(u"text");

        first->setFocus(Qt::TabFocusReason);
        const QImage unfocused = control->grab().toImage();
        // Tab onto the control, as a keyboard user does.
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(control->hasFocus());
        QVERIFY(kit::focus::FocusRing::showing(control));
        const QImage focused = control->grab().toImage();
        // The ring runs round the whole edge: the left column is the ring's colour top to bottom.
        const int edge = pixels_near(focused.copy(1, 6, 1, focused.height() - 12), ring_colour);
        QVERIFY2(edge >= focused.height() - 14, qPrintable(QStringLiteral("%1 of %2").arg(edge).arg(focused.height() - 12)));
        QVERIFY(pixels_near(unfocused.copy(1, 6, 1, unfocused.height() - 12), ring_colour) < 3);
        QCOMPARE(focused.size(), unfocused.size());  // nothing moves when the focus comes

        // Focus from the mouse shows no ring.
        QTest::mouseClick(control, Qt::LeftButton);
        control->setFocus(Qt::MouseFocusReason);
        QVERIFY(!kit::focus::FocusRing::showing(control));
        // Until the next move by keyboard.
        QTest::keyClick(control, Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(kit::focus::FocusRing::showing(first));
    }

    // The "?" of a row is reached with Tab and opens with Space, Enter or F1 in its row.
    void help_opens_from_the_keyboard() {
        Styled styled;
        kit::focus::FocusRing ring;
        auto* row = styled.add(new kit::rows::Row(QStringLiteral("HDR"), QStringLiteral("Lets the game output HDR.")));
        styled.show();
        QVERIFY(row->help->focusPolicy() & Qt::TabFocus);
        QCOMPARE(QAccessible::queryAccessibleInterface(row->help)->text(QAccessible::Name), QStringLiteral("Help: HDR"));
        QCOMPARE(QAccessible::queryAccessibleInterface(row->help)->text(QAccessible::Description),
                 QStringLiteral("Lets the game output HDR."));
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
            QToolTip::hideText();
            row->help->setFocus(Qt::TabFocusReason);
            QTest::keyClick(row->help, key);
            KESTRUNE_TRY_VERIFY(QToolTip::isVisible(), 2000);
            QVERIFY(QToolTip::text().contains(QStringLiteral("Lets the game output HDR.")));
        }
        // F1 on the row's switch.
        QToolTip::hideText();
        row->control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row->control, Qt::Key_F1);
        KESTRUNE_TRY_VERIFY(QToolTip::isVisible(), 2000);
        QToolTip::hideText();
    }

    // The painted switch and the grid keep their own marks.
    void own_marks_are_left_alone() {
        kit::widgets::ToggleSwitch toggle;
        QVERIFY(!kit::focus::FocusRing::wants_ring(&toggle));
        QPushButton plain;
        QVERIFY(kit::focus::FocusRing::wants_ring(&plain));
        plain.setFocusPolicy(Qt::NoFocus);
        QVERIFY(!kit::focus::FocusRing::wants_ring(&plain));
    }

    // Every kind of button looks different when it cannot be clicked, in both accents: the
    // outline button's own colour rule used to win over the disabled one.
    void disabled_buttons_look_disabled_data() {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QString>("kind");
        for (const Vendor vendor : {Vendor::amd, Vendor::nvidia}) {
            for (const char* kind : {"", "primary", "secondary", "outline", "expander", "tab", "icon", "segFirst"}) {
                QTest::addRow("%s-%s", vendor == Vendor::amd ? "amd" : "nvidia", *kind ? kind : "plain")
                    << vendor << QString::fromLatin1(kind);
            }
        }
    }

    void disabled_buttons_look_disabled() {
        QFETCH(Vendor, vendor);
        QFETCH(QString, kind);
        kit::theme::set_vendor(vendor);
        Styled styled;
        auto* enabled = styled.add(kit::widgets::button(QStringLiteral("Open"), kind));
        auto* disabled = styled.add(kit::widgets::button(QStringLiteral("Open"), kind));
        disabled->setEnabled(false);
        // A segment is seen chosen or not; the chosen one must not look choosable when disabled.
        for (QPushButton* button : {enabled, disabled}) {
            button->setCheckable(kind == QLatin1String("segFirst"));
            button->setChecked(kind == QLatin1String("segFirst"));
        }
        styled.show();
        const QColor dim = kit::theme::colour(u"dim");
        const QImage on = enabled->grab().toImage();
        const QImage off = disabled->grab().toImage();
        // The text of the disabled one is in the disabled colour, and the enabled one's is not.
        const int dim_off = pixels_near(off, dim, 30);
        const int dim_on = pixels_near(on, dim, 30);
        QVERIFY2(dim_off > 10 && dim_on < dim_off / 2, qPrintable(QStringLiteral("%1: %2 / %3").arg(kind).arg(dim_on).arg(dim_off)));
    }

    void checked_check_box_shows_a_tick_data() {
        QTest::addColumn<Vendor>("vendor");
        QTest::newRow("amd") << Vendor::amd;
        QTest::newRow("nvidia") << Vendor::nvidia;
    }

    void checked_check_box_shows_a_tick() {
        QFETCH(Vendor, vendor);
        kit::theme::set_vendor(vendor);
        QVERIFY(fs::exists(kit::theme::tick_image().toStdString()));
        Styled styled;
        auto* box = styled.add(new QCheckBox(QStringLiteral("Automatically")));
        box->setChecked(true);
        styled.show();
        // Inside the indicator's square, left and centred.
        const QRect square(3, box->height() / 2 - 5, 10, 10);
        const QImage checked = box->grab().toImage().copy(square);
        // The mark colour on the accent square: the tick.
        QVERIFY(pixels_near(checked, kit::theme::colour(u"accent_btn")) > 20);
        const int tick = pixels_near(checked, kit::theme::colour(u"on_accent"), 20);
        box->setChecked(false);
        const QImage unchecked = box->grab().toImage().copy(square);
        const int none = pixels_near(unchecked, kit::theme::colour(u"on_accent"), 20);
        QVERIFY2(tick > 6 && none < 3, qPrintable(QStringLiteral("%1 / %2").arg(tick).arg(none)));
    }
};

KESTRUNE_QTEST(TestFocusAndStates)

}  // namespace test_focus_and_states

#include "test_focus_and_states.moc"
