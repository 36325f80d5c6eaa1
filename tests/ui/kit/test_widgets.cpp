/*
 * Checks the kit's widget factories and controls by using them as a user would: clicks, wheel
 * turns and focus changes go in, and signals, names, sizes and painted pixels are compared. Object
 * names are tested because the style sheet selects its rules by them. The factories hand back bare
 * pointers, which a test either gives to a window's layout or deletes itself. Tests about focus or
 * final geometry wait until the window is exposed, since neither is settled before. The toggle's
 * colours depend on the shared vendor, so that test sets it before painting and puts it back at
 * the end.
 */
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "ui/support.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

namespace test_widgets {

using namespace kestrune::ui;
using kestrune::system::gpu_detect::Vendor;
using testing_support::paint;

class TestWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An entry longer than the closed drop-down ends in "…": the box looks exactly like one
    // whose entry is that shortened text.
    // Scrolling a page over a drop-down or a slider leaves it as it was and scrolls the page;
    // one the user picked (it has the focus) takes the wheel.
    void the_wheel_changes_only_a_picked_control() {
        QWidget window;
        auto* lay = new QVBoxLayout(&window);
        QComboBox* box = kit::widgets::combo();
        box->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        auto* row = new kit::rows::Row(QStringLiteral("Strength"), {}, {}, kit::rows::RowKind::slider);
        row->slider()->setRange(0, 100);
        row->slider()->setValue(50);
        // Something else has to hold the focus, or the box or the slider could get it when the
        // window opens and rightly take the wheel.
        auto* elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
        lay->addWidget(elsewhere);
        lay->addWidget(box);
        lay->addWidget(row);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());
        const auto wheel = [](QWidget* target) {
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            // An angle of -120 is one notch towards the user, in eighths of a degree (15 degrees).
            // On a drop-down that means the next entry, so index 0 becomes 1 once the box has the
            // focus.
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
            // An event that is not accepted passes on to the parent, which is how the page around
            // a control gets to scroll.
            return event.isAccepted();
        };
        QVERIFY(!wheel(box));
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(!wheel(row->slider()));
        QCOMPARE(row->slider()->value(), 50);
        // StrongFocus takes the focus by Tab and by click but not by wheel. With WheelFocus the
        // first notch would itself give the control the focus, and the rule tested above would be
        // lost.
        QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(row->slider()->focusPolicy(), Qt::StrongFocus);

        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        wheel(box);
        QCOMPARE(box->currentIndex(), 1);
        row->slider()->setFocus();
        QTRY_VERIFY(row->slider()->hasFocus());
        wheel(row->slider());
        // Asks only for a change, because the distance and direction of one notch depend on the
        // slider's steps and settings.
        QVERIFY(row->slider()->value() != 50);
    }

    // Works by comparing pictures: the text is shortened here by the same measure the box is
    // expected to use, given to a second box of equal width, and both must paint the same pixels.
    void long_entry_ends_in_an_ellipsis() {
        const QString text = QStringLiteral("Automatic (let the game decide)");
        QComboBox* long_box = kit::widgets::combo();
        long_box->addItem(text);
        long_box->setFixedWidth(150);
        // Polishing applies the final style and font; measuring before it could give another field
        // width and cut the text at another letter.
        long_box->ensurePolished();
        QComboBox* short_box = kit::widgets::combo();
        QStyleOptionComboBox option;
        option.initFrom(long_box);
        const QRect field = long_box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, long_box);
        // The 4 pixels taken off must match the room the box leaves around its text, or the two
        // boxes would be cut at different places.
        const QString shortened = long_box->fontMetrics().elidedText(text, Qt::ElideRight, field.width() - 4);
        // Guards the comparison: if the whole entry fitted, both boxes would hold the same text
        // and the pictures would match without proving anything.
        QVERIFY(shortened.endsWith(QChar(0x2026)));
        short_box->addItem(shortened);
        short_box->setFixedWidth(150);
        QCOMPARE(long_box->grab().toImage(), short_box->grab().toImage());
        QCOMPARE(long_box->currentText(), text);  // what it holds and says is the whole entry
        delete long_box;
        delete short_box;
    }

    void label_and_button_names() {
        std::unique_ptr<QLabel> plain(kit::widgets::label("Games"));
        QVERIFY(plain->objectName().isEmpty());
        QVERIFY(!plain->wordWrap());
        std::unique_ptr<QLabel> named(kit::widgets::label("Games", "h1", true));
        QCOMPARE(named->objectName(), QStringLiteral("h1"));
        QVERIFY(named->wordWrap());

        // Declared before the button, whose callback refers to it, so that it is destroyed after
        // the button.
        int clicks = 0;
        std::unique_ptr<QPushButton> save(kit::widgets::button("Save", "primary", [&] { ++clicks; }));
        QCOMPARE(save->objectName(), QStringLiteral("primary"));
        QCOMPARE(save->cursor().shape(), Qt::PointingHandCursor);
        save->click();
        QCOMPARE(clicks, 1);
    }

    void ampersands_show_as_themselves() {
        std::unique_ptr<QPushButton> both(kit::widgets::button("Tips & tricks && more"));
        // Qt reads a single & in a button's text as the mark of a shortcut letter and shows && as
        // one &. Each & is therefore doubled: one becomes two, and the pair becomes four.
        QCOMPARE(both->text(), QStringLiteral("Tips && tricks &&&& more"));
        QVERIFY(QKeySequence::mnemonic(both->text()).isEmpty());
        QVERIFY(both->shortcut().isEmpty());
    }

    void tint_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<QString>("expected");
        // The pairs of hex digits become decimals: FF is 255, 5A is 90 and 5F is 95. The alpha is
        // printed with two decimals, so 1.0 reads 1.00 and 0.333 reads 0.33.
        QTest::newRow("amd accent") << "#FF5A5F" << 0.16 << "rgba(255, 90, 95, 0.16)";
        QTest::newRow("lower case, opaque") << "#76b900" << 1.0 << "rgba(118, 185, 0, 1.00)";
        QTest::newRow("rounded to two decimals") << "#000000" << 0.333 << "rgba(0, 0, 0, 0.33)";
    }
    void tint() {
        QFETCH(QString, hex);
        QFETCH(double, alpha);
        QFETCH(QString, expected);
        QCOMPARE(kit::widgets::tint(hex, alpha), expected);
    }

    void chips_and_banners() {
        std::unique_ptr<QLabel> tinted(kit::widgets::chip("Ready", "#6FD08C"));
        // Without a background of its own a chip gets its text colour at an alpha of 0.16: 6F, D0
        // and 8C are 111, 208 and 140.
        QVERIFY(tinted->styleSheet().startsWith("background: rgba(111, 208, 140, 0.16); color: #6FD08C;"));
        QCOMPARE(tinted->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(tinted->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // A third argument replaces the tint and is used as it stands, fully opaque.
        std::unique_ptr<QLabel> solid(kit::widgets::chip("Solid", "#FFFFFF", "#6C5CE7"));
        QVERIFY(solid->styleSheet().startsWith("background: #6C5CE7; color: #FFFFFF;"));

        for (const QString kind : {"warning", "success", "error"}) {
            std::unique_ptr<QLabel> note(kit::widgets::banner("<b>Note</b>", kind));
            QVERIFY(note->wordWrap());
            QCOMPARE(note->textFormat(), Qt::RichText);
            // The kind doubles as a role name: "error" gives the text colour and "error_bg" the
            // background, so a new kind needs both roles in the palette.
            QVERIFY(note->styleSheet().contains("background: " + kit::theme::P(kind + "_bg") + "; color: " + kit::theme::P(kind) + ";"));
        }
    }

    void card_and_separator() {
        auto [frame, lay] = kit::widgets::card();
        std::unique_ptr<QFrame> owner(frame);
        QCOMPARE(frame->objectName(), QStringLiteral("card"));
        QCOMPARE(lay->contentsMargins(), QMargins(18, 14, 18, 14));
        QCOMPARE(lay->spacing(), 0);
        QCOMPARE(frame->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        std::unique_ptr<QFrame> line(kit::widgets::separator());
        QCOMPARE(line->objectName(), QStringLiteral("sep"));
    }

    void toggle_switch_signals() {
        kit::widgets::ToggleSwitch toggle;
        QCOMPARE(toggle.sizeHint(), QSize(44, 24));
        QCOMPARE(toggle.size(), QSize(44, 24));
        QVERIFY(toggle.isCheckable());
        QSignalSpy spy(&toggle, &kit::widgets::ToggleSwitch::toggled);
        // set_quiet changes the state without emitting toggled, so code can load a stored value
        // without setting off its own handler. The click below does emit, once, with the new
        // state.
        toggle.set_quiet(true);
        QVERIFY(toggle.isChecked());
        QCOMPARE(spy.count(), 0);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(!toggle.isChecked());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
    }

    void toggle_switch_colours_data() {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("knob");
        QTest::newRow("off") << Vendor::amd << false << true << "#303238" << "#FFFFFF";
        QTest::newRow("on, amd") << Vendor::amd << true << true << "#D8232A" << "#FFFFFF";
        // The knob takes the vendor's on_accent colour only while the switch is on; the next row
        // shows it white again when off. When disabled, neither the vendor nor the state affects
        // the colours.
        QTest::newRow("on, nvidia: dark knob") << Vendor::nvidia << true << true << "#76B900" << "#0B0D07";
        QTest::newRow("off, nvidia: white knob") << Vendor::nvidia << false << true << "#303238" << "#FFFFFF";
        QTest::newRow("on, disabled") << Vendor::nvidia << true << false << "#282A2F" << "#7C7F88";
        QTest::newRow("off, disabled") << Vendor::intel << false << false << "#282A2F" << "#7C7F88";
    }
    void toggle_switch_colours() {
        QFETCH(Vendor, vendor);
        QFETCH(bool, on);
        QFETCH(bool, enabled);
        QFETCH(QString, track);
        QFETCH(QString, knob);
        kit::theme::set_vendor(vendor);
        kit::widgets::ToggleSwitch toggle;
        // The expected colours are those of the final state, so vendor, state and enabled flag are
        // all set before the picture is taken.
        toggle.set_quiet(on);
        toggle.setEnabled(enabled);
        const QImage image = paint(toggle);
        // The knob is 18 pixels wide at x 23 (on) or x 3 (off); the track shows on the other side.
        const int knob_centre = on ? 32 : 12;
        // When on, the knob covers x 23 to 40, so its centre is 32 and x 10 is bare track. When
        // off, it covers 3 to 20, so the centre is 12 and x 34 is bare track.
        const int track_point = on ? 10 : 34;
        QCOMPARE(image.pixelColor(knob_centre, 12), QColor(knob));
        QCOMPARE(image.pixelColor(track_point, 12), QColor(track));
        // Just inside and just outside the knob's edge facing the middle.
        QCOMPARE(image.pixelColor(on ? 24 : 19, 12), QColor(knob));
        // The two pixels at the edge itself are left out (22 and 23 when on, 20 and 21 when off),
        // because smoothing may blend knob and track there.
        QCOMPARE(image.pixelColor(on ? 21 : 22, 12), QColor(track));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);                 // rounded corner
        // The vendor is shared by the whole process, so later tests would otherwise start with
        // this row's colours.
        kit::theme::set_vendor(Vendor::unknown);
    }

    void segmented_names() {
        kit::widgets::Segmented three({{"all", "All"}, {"profile", "✦ Profile"}, {"tuned", "Tuned"}});
        // The end segments have names of their own so the sheet can style them apart from those in
        // between.
        QCOMPARE(three.buttons["all"]->objectName(), QStringLiteral("segFirst"));
        QCOMPARE(three.buttons["profile"]->objectName(), QStringLiteral("seg"));
        QCOMPARE(three.buttons["tuned"]->objectName(), QStringLiteral("segLast"));
        QCOMPARE(three.objectName(), QStringLiteral("clear"));
        QCOMPARE(three.layout()->spacing(), 1);
        // The type is spelled out because a single pair in nested braces can be read in more than
        // one way. A lone segment is both first and last, and the first name wins.
        kit::widgets::Segmented one(kit::widgets::Segmented::Choices{{"only", "Only"}});
        QCOMPARE(one.buttons["only"]->objectName(), QStringLiteral("segFirst"));
    }

    void segmented_signals() {
        kit::widgets::Segmented choice({{"a", "A"}, {"b", "B"}, {"c", "C"}});
        // Nothing is selected at the start, so callers must expect an empty value until a click or
        // set_value.
        QVERIFY(choice.value().isEmpty());
        QSignalSpy spy(&choice, &kit::widgets::Segmented::changed);
        QTest::mouseClick(choice.buttons["b"], Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("b"));
        // Clicking the segment already chosen emits changed again, so a handler must cope with a
        // value that has not changed.
        QTest::mouseClick(choice.buttons["b"], Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(choice.value(), QStringLiteral("b"));
        // An unknown key is ignored and the selection stays; it does not clear it.
        choice.set_value("nope");
        QCOMPARE(choice.value(), QStringLiteral("b"));
        choice.set_value("c");
        QCOMPARE(choice.value(), QStringLiteral("c"));
        QVERIFY(!choice.buttons["b"]->isChecked());
        // Still the two clicks from above: set_value emits nothing, neither for the unknown key
        // nor for the real change to "c".
        QCOMPARE(spy.count(), 2);
    }

    void combo_rows_and_list_width() {
        QWidget window;
        auto* lay = new QHBoxLayout(&window);
        QComboBox* box = kit::widgets::combo();
        box->addItems({"Steam", "Heroic Games Launcher (Epic, GOG and Amazon Prime Gaming)"});
        // Far narrower than the second entry, so a list that merely copied the width of the box
        // would cut that entry off.
        box->setFixedWidth(90);
        lay->addWidget(box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(box->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(box->view()->sizeHintForRow(0), 28);
        QVERIFY(box->view()->hasMouseTracking());
        // The width the longest entry asks for; the open list must offer at least this much,
        // however narrow the closed box is.
        const int needed = box->view()->sizeHintForColumn(0);
        QVERIFY(needed > 90);
        box->showPopup();
        QTRY_VERIFY(box->view()->isVisible());
        QVERIFY2(box->view()->width() >= needed, qPrintable(QString("%1 < %2").arg(box->view()->width()).arg(needed)));
        box->hidePopup();
    }

    void scrollers() {
        auto* inner = new QWidget;
        // The scroll area takes ownership of the inner widget, so only the area is held; deleting
        // both would free it twice.
        std::unique_ptr<QScrollArea> area(kit::widgets::scroller(inner));
        QVERIFY(area->widgetResizable());
        QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(inner->objectName(), QStringLiteral("scrollInner"));
        QCOMPARE(area->widget(), inner);

        auto [page, lay] = kit::widgets::page_scroller(700);
        std::unique_ptr<QScrollArea> owner(page);
        // The layout belongs to the column, which sits inside the page's inner widget. The column
        // carries the width limit and has no margins; the outer margins belong to the layout
        // around it.
        QWidget* column = lay->parentWidget();
        QCOMPARE(column->objectName(), QStringLiteral("clear"));
        QCOMPARE(column->maximumWidth(), 700);
        QCOMPARE(lay->spacing(), 14);
        QCOMPARE(lay->contentsMargins(), QMargins());
        QCOMPARE(page->widget()->layout()->contentsMargins(), QMargins(24, 22, 24, 24));

        // Wide windows keep the column centred and no wider than its limit.
        lay->addWidget(new QLabel("content"));
        // The margins take 48 of the 1400 pixels, which leaves far more than 700, so the limit is
        // what decides the width. About 350 pixels should remain on each side.
        page->resize(1400, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QCOMPARE(column->width(), 700);
        const int left = column->x();
        // right() of a QRect is its last pixel, x + width - 1, hence the extra 1: in a width of
        // 1400, a column from 350 to 1049 leaves 1400 - 1049 - 1 = 350.
        const int right = page->widget()->width() - column->geometry().right() - 1;
        // An odd remainder cannot be halved evenly, so one pixel of difference is allowed.
        QVERIFY(qAbs(left - right) <= 1);
    }

    void clipboard() {
        // The percent signs must arrive unchanged, not be taken for a format placeholder.
        kit::widgets::copy_to_clipboard("gamemoderun %command%");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("gamemoderun %command%"));
    }
};

KESTRUNE_QTEST(TestWidgets)

}  // namespace test_widgets

#include "test_widgets.moc"
