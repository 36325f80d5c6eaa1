/*
 * Builds settings rows, the sections and cards that hold them, the expander and the stats card,
 * and checks their structure and state instead of their pixels. A row has a kind, which decides
 * its control, and a look, which decides its layout and which of its parts exist at all; the tests
 * go through both. Clicks and keys stand for the user, while setters stand for the program, and
 * signal spies check that the setters stay silent. The widgets are not shown, so the tests ask
 * isHidden(), a widget's own flag, where isVisible() would be false throughout.
 */
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "ui/support.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>

namespace test_rows {

using namespace kestrune::ui;
using kit::rows::RowKind;
using kit::rows::RowLook;
using kit::rows::SectionLook;

// Tells the bar's state from its style sheet, which names the accent colour while the row is on.
// The row must have a bar, so this is for the section looks; a row on a card has a null one.
bool bar_on(const kit::rows::Row& row) {
    return row.bar->styleSheet().contains(kit::theme::P(u"accent_btn"));
}

// The separators a card lays out now (removed ones may still wait for deletion).
int laid_out_separators(const kit::rows::Section& card) {
    int count = 0;
    for (int i = 0; i < card.rows_lay->count(); ++i) {
        // Null when the item is a nested layout, hence the check before the name is read.
        QWidget* widget = card.rows_lay->itemAt(i)->widget();
        if (widget && widget->objectName() == u"sep") ++count;
    }
    return count;
}

// No test here sets the vendor, and none depends on it: expected theme colours are looked up in
// the same palette that the rows use.
class TestRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void help_dot() {
        QWidget holder;
        // The parent owns the dot and is never shown, so taking the hidden flag off the dot opens
        // no window.
        auto* dot = new kit::rows::HelpDot({}, &holder);
        QCOMPARE(dot->text(), QStringLiteral("?"));
        QCOMPARE(dot->objectName(), QStringLiteral("help"));
        QCOMPARE(dot->size(), QSize(16, 16));
        QVERIFY(dot->isHidden());
        dot->set_help("Raises CPU priority.");
        QVERIFY(!dot->isHidden());
        // The paragraph makes the tooltip rich text, which wraps, and limits its width to 320
        // pixels.
        QCOMPARE(dot->toolTip(), QStringLiteral("<p style='max-width:320px'>Raises CPU priority.</p>"));
        // Empty help hides the dot and clears the tooltip too, so no old text stays behind.
        dot->set_help({});
        QVERIFY(dot->isHidden());
        QVERIFY(dot->toolTip().isEmpty());
    }

    void row_kinds_data() {
        QTest::addColumn<RowKind>("kind");
        QTest::addColumn<QString>("control_name");
        QTest::addColumn<bool>("value_laid_out");
        // An empty control name has two meanings: the switch exists but its name is not checked,
        // and a text row has no control at all. The test tells them apart by the kind.
        QTest::newRow("toggle") << RowKind::toggle << "" << true;
        QTest::newRow("combo") << RowKind::combo << "flat" << false;
        QTest::newRow("slider") << RowKind::slider << "aslider" << false;
        QTest::newRow("text") << RowKind::text << "" << true;
        // The type can hold other values; a row treats them as text.
        QTest::newRow("other kinds behave as text") << static_cast<RowKind>(99) << "" << true;
    }
    void row_kinds() {
        QFETCH(RowKind, kind);
        QFETCH(QString, control_name);
        QFETCH(bool, value_laid_out);
        kit::rows::Row row("Title", {}, {}, kind);
        QCOMPARE(row.objectName(), QStringLiteral("arow"));
        QCOMPARE(row.minimumHeight(), 48);
        QCOMPARE(row.bar->width(), 3);
        QCOMPARE(row.title->objectName(), QStringLiteral("arowTitle"));
        QCOMPARE(row.right->objectName(), QStringLiteral("arowValue"));
        QCOMPARE(row.value->objectName(), QStringLiteral("arowValueText"));
        QVERIFY(row.help->isHidden());
        QVERIFY(row.subtitle->isHidden());
        QVERIFY(row.note->isHidden());
        QVERIFY(!bar_on(row));
        // The value label exists for each kind, but a drop-down or slider shows its value itself,
        // so there the label is left out of the layout and indexOf() gives -1.
        QCOMPARE(row.right->layout()->indexOf(row.value) >= 0, value_laid_out);
        if (control_name.isEmpty()) {
            // For the rows without a control name: the control is null exactly when the kind is
            // not a switch.
            QCOMPARE(row.control == nullptr, kind != RowKind::toggle);
        } else {
            QCOMPARE(row.control->objectName(), control_name);
        }
        // The number box belongs to the slider alone; for other kinds the pointer is null and must
        // be checked before use.
        QCOMPARE(row.box != nullptr, kind == RowKind::slider);
        if (row.box) {
            QCOMPARE(row.box->objectName(), QStringLiteral("valueBox"));
            QCOMPARE(row.box->width(), 52);
            QCOMPARE(row.box->alignment(), Qt::AlignCenter);
        }
    }

    void sub_row_is_indented() {
        kit::rows::Row row("Sub", {}, {}, RowKind::toggle, RowLook::section_sub);
        QCOMPARE(row.objectName(), QStringLiteral("arowSub"));
        QWidget* name = row.title->parentWidget();
        // Compared with the top-level row below, the left margin alone differs: 26 against 14, an
        // indent of 12.
        QCOMPARE(name->layout()->contentsMargins(), QMargins(26, 9, 10, 9));
        kit::rows::Row top("Top");
        QCOMPARE(top.title->parentWidget()->layout()->contentsMargins(), QMargins(14, 9, 10, 9));
    }

    void toggle_text_and_bar() {
        kit::rows::Row row("MangoHud", "The overlay.", "Frame rate and temperatures");
        QVERIFY(!row.subtitle->isHidden());
        QVERIFY(!row.help->isHidden());
        QCOMPARE(row.value->text(), QStringLiteral("Disabled"));
        QVERIFY(!bar_on(row));
        // The spy is set up before the click and sees it once. The count staying at 1 further down
        // is what proves that set_checked() emits nothing.
        QSignalSpy spy(row.toggle(), &kit::widgets::ToggleSwitch::toggled);
        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(row.value->text(), QStringLiteral("Enabled"));
        QVERIFY(bar_on(row));

        // Since no signal comes, set_checked() has to bring the value text and the bar up to date
        // itself.
        row.set_checked(false);
        QCOMPARE(spy.count(), 1);  // set_checked is silent
        QVERIFY(!row.toggle()->isChecked());
        QCOMPARE(row.value->text(), QStringLiteral("Disabled"));
        QVERIFY(!bar_on(row));
    }

    void custom_value_text() {
        kit::rows::Row row("Frame cap");
        // A text of the row's own replaces Enabled and Disabled until it is cleared. The switch
        // and the bar go on working underneath it.
        row.set_value_text("60 FPS");
        QCOMPARE(row.value->text(), QStringLiteral("60 FPS"));
        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QCOMPARE(row.value->text(), QStringLiteral("60 FPS"));
        QVERIFY(bar_on(row));
        row.set_checked(false);
        QCOMPARE(row.value->text(), QStringLiteral("60 FPS"));
        QVERIFY(!bar_on(row));
        // Clearing returns to the text for the switch's present state, Disabled here, and from
        // then on the text follows the switch again.
        row.set_value_text({});
        QCOMPARE(row.value->text(), QStringLiteral("Disabled"));
        row.set_checked(true);
        QCOMPARE(row.value->text(), QStringLiteral("Enabled"));

        kit::rows::Row text("Proton", {}, {}, RowKind::text);
        text.set_value_text("GE-Proton9-20");
        // A text row has no switch state to fall back on, so empty text leaves the value as it
        // was.
        text.set_value_text({});
        QCOMPARE(text.value->text(), QStringLiteral("GE-Proton9-20"));
    }

    void slider_steps_without_signals() {
        kit::rows::Row row("Sharpness", {}, {}, RowKind::slider);
        QSignalSpy spy(row.slider(), &QSlider::valueChanged);
        // The arguments are minimum, maximum, value and step. valueChanged stays silent, yet the
        // box beside the slider must show 60 already.
        row.set_slider(0, 100, 60, 5);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(row.slider()->minimum(), 0);
        QCOMPARE(row.slider()->maximum(), 100);
        QCOMPARE(row.slider()->value(), 60);
        QCOMPARE(row.box->text(), QStringLiteral("60"));
        QTest::keyClick(row.slider(), Qt::Key_Right);
        QCOMPARE(row.slider()->value(), 65);
        QCOMPARE(row.box->text(), QStringLiteral("65"));
        // A page is 25 here, five steps of 5, so 65 becomes 90. The keys do emit, one signal each,
        // which makes two.
        QTest::keyClick(row.slider(), Qt::Key_PageUp);
        QCOMPARE(row.slider()->value(), 90);
        QCOMPARE(row.box->text(), QStringLiteral("90"));
        QCOMPARE(spy.count(), 2);
    }

    void set_combo() {
        kit::rows::Row row("Vertical sync", {}, {}, RowKind::combo);
        QComboBox* box = row.combo();
        box->addItem("Game default", QString());
        box->addItem("Mailbox", "mailbox");
        box->addItem("FIFO", "fifo");
        // The spies start after the items are added, because the first item moves the current
        // index from -1 to 0 and would be counted.
        QSignalSpy index_spy(box, &QComboBox::currentIndexChanged);
        QSignalSpy activated_spy(box, &QComboBox::activated);
        kit::rows::set_combo(box, "fifo");
        QCOMPARE(box->currentIndex(), 2);
        // Data that no item carries selects the first item, the game default, and not -1, which
        // would leave the box blank.
        kit::rows::set_combo(box, "no such data");
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(index_spy.count(), 0);
        QCOMPARE(activated_spy.count(), 0);
    }

    void note_help_and_availability() {
        kit::rows::Row row("vkBasalt");
        row.set_note("Not installed.");
        QVERIFY(!row.note->isHidden());
        row.set_note({});
        QVERIFY(row.note->isHidden());
        row.set_help("Sharpening.");
        QVERIFY(!row.help->isHidden());
        row.set_help({});
        QVERIFY(row.help->isHidden());

        // The title is dimmed together with the control, so the whole row reads as unavailable.
        row.set_available(false);
        QVERIFY(!row.control->isEnabled());
        QVERIFY(!row.title->isEnabled());
        row.set_available(true);
        QVERIFY(row.control->isEnabled());

        kit::rows::Row text("Proton", {}, {}, RowKind::text);
        text.set_available(false);
        QVERIFY(!text.title->isEnabled());
        // Without a control there is nothing to lock, and the value stays enabled so that it can
        // still be read.
        QVERIFY(text.value->isEnabled());
    }

    // A switch, drop-down or slider is announced by its row's title, and its description says
    // what the row's texts say, the reason it cannot be used included, as it changes.
    void controls_are_named_by_their_row_data() {
        QTest::addColumn<RowKind>("kind");
        QTest::addColumn<RowLook>("look");
        QTest::newRow("switch") << RowKind::toggle << RowLook::section;
        QTest::newRow("drop-down") << RowKind::combo << RowLook::section;
        QTest::newRow("slider") << RowKind::slider << RowLook::section;
        QTest::newRow("switch on a card") << RowKind::toggle << RowLook::card;
    }

    void controls_are_named_by_their_row() {
        QFETCH(RowKind, kind);
        QFETCH(RowLook, look);
        // The help text comes before the subtitle in the constructor, but the description reads
        // subtitle first, then help, then note. Tags are removed, since a screen reader would
        // otherwise speak them.
        kit::rows::Row row(QStringLiteral("Frame Rate <b>Cap</b>"), QStringLiteral("Caps the <i>frame rate</i>."),
                           QStringLiteral("Steadier frame times."), kind, look);
        QVERIFY(row.control);
        QCOMPARE(row.control->accessibleName(), QStringLiteral("Frame Rate Cap"));
        QCOMPARE(row.control->accessibleDescription(), QStringLiteral("Steadier frame times. Caps the frame rate."));
        // The buddy link ties the title label to the control, for mnemonics and for assistive
        // tools.
        QCOMPARE(row.title->buddy(), row.control);
        row.set_note(QStringLiteral("Needs Gamescope — see Settings → Optional tools."));
        QCOMPARE(row.control->accessibleDescription(),
                 QStringLiteral("Steadier frame times. Caps the frame rate. Needs Gamescope — see Settings → Optional tools."));
        row.set_note({});
        // Clearing the note and the help takes their sentences out again, so the description is
        // rebuilt from the present texts and not just added to.
        row.set_help({});
        QCOMPARE(row.control->accessibleDescription(), QStringLiteral("Steadier frame times."));
    }

    void section() {
        kit::rows::Section plain("Display");
        QCOMPARE(plain.title->objectName(), QStringLiteral("asection"));
        // The button exists only when a section is given a text for it; callers must expect null.
        QCOMPARE(plain.action_btn, nullptr);
        QVERIFY(plain.side->isHidden());
        plain.set_side_text("2 active");
        QVERIFY(!plain.side->isHidden());
        QCOMPARE(plain.side->objectName(), QStringLiteral("dim"));
        plain.set_side_text({});
        QVERIFY(plain.side->isHidden());
        // add() returns the row it was given, so a caller can create and keep it in one
        // expression. The section owns it from then on, which is why nothing here deletes it.
        auto* row = plain.add(new kit::rows::Row("One"));
        QCOMPARE(plain.rows_lay->indexOf(row), 0);
        QCOMPARE(plain.rows_lay->spacing(), 2);

        kit::rows::Section with_action("Graphics", SectionLook::stack, "Optimize");
        QCOMPARE(with_action.action_btn->objectName(), QStringLiteral("outline"));
        QCOMPARE(with_action.action_btn->cursor().shape(), Qt::PointingHandCursor);
        // The section passes the button's click on as its own action signal, so users of the
        // section need not reach for the button.
        QSignalSpy spy(&with_action, &kit::rows::Section::action);
        QTest::mouseClick(with_action.action_btn, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    void section_title_and_clearing() {
        kit::rows::Section stack("Display");
        stack.set_title("Screen");
        QCOMPARE(stack.title->text(), QStringLiteral("Screen"));
        stack.add(new kit::rows::Row("One"));
        stack.add(new kit::rows::Row("Two"));
        QCOMPARE(stack.row_count(), 2);
        // In the stack look rows are set apart by spacing, without separator lines.
        QCOMPARE(stack.findChildren<QFrame*>("sep").size(), 0);
        stack.clear_rows();
        QCOMPARE(stack.row_count(), 0);
        // The title lies outside rows_lay in this look, so clearing leaves the layout empty and
        // the next row starts at index 0. On a card the title is the layout's first item.
        QCOMPARE(stack.rows_lay->count(), 0);
        auto* again = stack.add(new kit::rows::Row("Three"));
        QCOMPARE(stack.rows_lay->indexOf(again), 0);
        QCOMPARE(stack.title->objectName(), QStringLiteral("asection"));
    }

    void card_row() {
        kit::rows::Row row("GameMode", {}, {}, RowKind::toggle, RowLook::card);
        QCOMPARE(row.objectName(), QStringLiteral("clear"));
        QCOMPARE(row.layout()->contentsMargins(), QMargins(0, 12, 0, 12));
        QCOMPARE(row.layout()->spacing(), 16);
        QCOMPARE(row.title->objectName(), QStringLiteral("rowtitle"));
        QCOMPARE(row.subtitle->objectName(), QStringLiteral("muted"));
        QVERIFY(row.subtitle->isHidden());
        QVERIFY(row.help->isHidden());
        QVERIFY(row.note->isHidden());
        QVERIFY(row.note->styleSheet().contains("color: " + kit::theme::P(u"warning") + "; font-size: 11px;"));
        // On a card these three parts do not exist, so code that handles rows of both looks has to
        // check them for null.
        QCOMPARE(row.bar, nullptr);
        QCOMPARE(row.right, nullptr);
        QCOMPARE(row.value, nullptr);
        QCOMPARE(row.control, row.toggle());
        QCOMPARE(row.control->parentWidget(), &row);
        // The cast is unchecked and relies on the row's layout being a QHBoxLayout; it is needed
        // to ask for stretch().
        auto* lay = static_cast<QHBoxLayout*>(row.layout());
        // The control comes last and the text column at index 0 takes the spare width, which
        // pushes the control to the right edge.
        QCOMPARE(lay->indexOf(row.control), lay->count() - 1);
        QCOMPARE(lay->stretch(0), 1);
        row.set_note("Not installed.");
        QVERIFY(!row.note->isHidden());
        QCOMPARE(row.note->text(), QStringLiteral("Not installed."));
        row.set_note({});
        QVERIFY(row.note->isHidden());

        // A card row has no value half: the value calls change nothing and break nothing.
        row.set_checked(true);
        QVERIFY(row.toggle()->isChecked());
        row.set_value_text("60 FPS");
        row.set_on(true);

        kit::rows::Row described("MangoHud", {}, "The overlay.", RowKind::text, RowLook::card);
        QVERIFY(!described.subtitle->isHidden());
        QVERIFY(described.subtitle->wordWrap());
        QCOMPARE(described.control, nullptr);
    }

    void card_row_kinds_data() {
        QTest::addColumn<RowKind>("kind");
        QTest::addColumn<bool>("has_control");
        QTest::addColumn<bool>("has_box");
        QTest::newRow("toggle") << RowKind::toggle << true << false;
        QTest::newRow("combo") << RowKind::combo << true << false;
        QTest::newRow("slider") << RowKind::slider << true << true;
        QTest::newRow("text") << RowKind::text << false << false;
    }
    void card_row_kinds() {
        QFETCH(RowKind, kind);
        QFETCH(bool, has_control);
        QFETCH(bool, has_box);
        kit::rows::Row row("Title", {}, {}, kind, RowLook::card);
        QCOMPARE(row.kind, kind);
        QCOMPARE(row.control != nullptr, has_control);
        QCOMPARE(row.box != nullptr, has_box);
        // Each accessor gives null unless the row is of its kind, so it can also be used to ask
        // for the kind.
        QCOMPARE(row.toggle() != nullptr, kind == RowKind::toggle);
        QCOMPARE(row.combo() != nullptr, kind == RowKind::combo);
        QCOMPARE(row.slider() != nullptr, kind == RowKind::slider);
        // The drop-down keeps the raised look on a card; only the value half flattens it.
        if (row.combo()) QVERIFY(row.combo()->objectName().isEmpty());
        // Above 0 means that it comes after the text column; a control missing from the layout
        // would give -1.
        if (row.control) QCOMPARE(row.layout()->indexOf(row.control) > 0, true);
        if (row.slider()) {
            row.set_slider(0, 20, 5);
            QCOMPARE(row.box->text(), QStringLiteral("5"));
        }
    }

    void caller_control() {
        auto* chip = kit::widgets::chip("Installed", "#6FD08C");
        // A text row has no control of its own, which leaves the place free for one from the
        // caller.
        kit::rows::Row on_card("GameMode", {}, {}, RowKind::text, RowLook::card);
        // The row becomes the parent and so the owner of the chip, and treats it as its control:
        // set_available() below disables it too.
        on_card.set_control(chip);
        QCOMPARE(on_card.control, chip);
        QCOMPARE(chip->parentWidget(), &on_card);
        // A control handed in does not change the kind, so toggle() stays null.
        QCOMPARE(on_card.toggle(), nullptr);
        on_card.set_available(false);
        QVERIFY(!chip->isEnabled());

        auto* open = kit::widgets::button("Open", "outline");
        kit::rows::Row in_section("Proton Log", {}, {}, RowKind::text);
        in_section.set_control(open);
        // In a section the control goes into the right half, after the value label, and not
        // straight into the row as on a card.
        QCOMPARE(open->parentWidget(), in_section.right);
        QCOMPARE(in_section.right->layout()->indexOf(open), 1);
        QCOMPARE(in_section.right->layout()->indexOf(in_section.value), 0);

        // A row with a control of its own keeps it.
        kit::rows::Row toggle_row("MangoHud");
        // The row turns this button down and does not adopt it, so it keeps no parent and the test
        // has to delete it itself.
        std::unique_ptr<QPushButton> spare(kit::widgets::button("Spare"));
        toggle_row.set_control(spare.get());
        QCOMPARE(toggle_row.control, toggle_row.toggle());
        QCOMPARE(spare->parentWidget(), nullptr);
    }

    void card_rows_and_separators() {
        kit::rows::Section card("Optional tools", SectionLook::card);
        QCOMPARE(card.objectName(), QStringLiteral("card"));
        QCOMPARE(card.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(card.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        // A card shows its title in capitals, and set_title() below does the same again; the stack
        // look leaves it as written.
        QCOMPARE(card.title->text(), QStringLiteral("OPTIONAL TOOLS"));
        QCOMPARE(card.title->objectName(), QStringLiteral("section"));
        QCOMPARE(card.rows_lay->contentsMargins(), QMargins(18, 14, 18, 6));
        QCOMPARE(card.rows_lay->spacing(), 0);
        QCOMPARE(card.side, nullptr);
        QCOMPARE(card.action_btn, nullptr);
        auto* first = card.add(new kit::rows::Row("One", {}, {}, RowKind::text, RowLook::card));
        auto* second = card.add(new kit::rows::Row("Two", {}, {}, RowKind::text, RowLook::card));
        card.add(new kit::rows::Row("Three", {}, {}, RowKind::text, RowLook::card));
        // Counts the rows and not the layout's items, of which there are six: title, One, line,
        // Two, line, Three.
        QCOMPARE(card.row_count(), 3);
        const auto lines = card.findChildren<QFrame*>("sep");
        QCOMPARE(lines.size(), 2);
        // Each row after the first brings the line above it. The title is at 0 and the first row
        // at 1, so the first line is at 2 and the second row at 3.
        QCOMPARE(card.rows_lay->indexOf(lines[0]) + 1, card.rows_lay->indexOf(second));
        QCOMPARE(card.rows_lay->indexOf(first), 1);

        // A row and the line above it are hidden and shown together. Going through the section
        // matters: hiding the row directly would leave its line standing.
        card.set_row_visible(second, false);
        QVERIFY(second->isHidden());
        QVERIFY(lines[0]->isHidden());
        QVERIFY(!lines[1]->isHidden());
        card.set_row_visible(second, true);
        QVERIFY(!lines[0]->isHidden());

        card.set_title("Tools");
        QCOMPARE(card.title->text(), QStringLiteral("TOOLS"));
        // A card has no side label, so this call must do nothing rather than follow the null
        // pointer checked above.
        card.set_side_text("ignored on a card");
    }

    void card_without_title() {
        kit::rows::Section card({}, SectionLook::card);
        QCOMPARE(card.title, nullptr);
        // Without a title the top margin shrinks from 14 to 8; the other three stay the same.
        QCOMPARE(card.rows_lay->contentsMargins(), QMargins(18, 8, 18, 6));
        // A title cannot be added later: a card made without one has no label to set, and the
        // layout stays empty.
        card.set_title("Ignored");
        QCOMPARE(card.rows_lay->count(), 0);
        card.add(new kit::rows::Row("One", {}, {}, RowKind::text, RowLook::card));
        QCOMPARE(card.findChildren<QFrame*>("sep").size(), 0);
    }

    void clear_rows_and_refill_data() {
        QTest::addColumn<QString>("title");
        // The number of layout items left after clearing: the title or nothing. It is also the
        // index at which the next row goes in.
        QTest::addColumn<int>("kept");
        QTest::newRow("titled card keeps its title") << "Optional tools" << 1;
        QTest::newRow("untitled card keeps nothing") << "" << 0;
    }
    void clear_rows_and_refill() {
        QFETCH(QString, title);
        QFETCH(int, kept);
        kit::rows::Section card(title, SectionLook::card);
        for (const char* name : {"GameMode", "MangoHud", "vkBasalt"}) {
            card.add(new kit::rows::Row(name, {}, {}, RowKind::toggle, RowLook::card));
        }
        // Clearing has to remove whatever is in the layout, not just what came through add(): here
        // a plain button and a label inside a nested layout, neither of which row_count() knows.
        card.rows_lay->addWidget(kit::widgets::button("Check again"));
        auto* nested = new QHBoxLayout;
        nested->addWidget(kit::widgets::label("inside a nested layout"));
        card.rows_lay->addLayout(nested);
        QCOMPARE(laid_out_separators(card), 2);

        card.clear_rows();
        QCOMPARE(card.row_count(), 0);
        QCOMPARE(card.rows_lay->count(), kept);
        if (kept) QCOMPARE(card.rows_lay->itemAt(0)->widget(), card.title);
        // Removed widgets are deleted later, through the event loop, which does not run inside
        // this test. Handling those events now lets the checks below see what is really gone;
        // before this call the old widgets can still turn up as children.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(card.findChildren<kit::rows::Row*>().size(), 0);
        QCOMPARE(card.findChildren<QFrame*>("sep").size(), 0);
        QCOMPARE(card.findChildren<QPushButton*>().size(), 0);
        // The title is the one label that may remain; those of the rows and of the nested layout
        // must be gone.
        QCOMPARE(card.findChildren<QLabel*>().size(), kept);

        // Refilled with two rows: one separator, above the second row only.
        auto* first = card.add(new kit::rows::Row("Gamescope", {}, {}, RowKind::toggle, RowLook::card));
        auto* second = card.add(new kit::rows::Row("LACT", {}, {}, RowKind::toggle, RowLook::card));
        QCOMPARE(card.row_count(), 2);
        QCOMPARE(laid_out_separators(card), 1);
        QCOMPARE(card.findChildren<QFrame*>("sep").size(), 1);
        QCOMPARE(card.rows_lay->indexOf(first), kept);
        QCOMPARE(card.rows_lay->indexOf(second), kept + 2);
        card.set_row_visible(first, false);
        // The line belongs to the row below it, so hiding the first row leaves it standing and
        // hiding the second takes it away.
        QVERIFY(!card.findChildren<QFrame*>("sep")[0]->isHidden());
        card.set_row_visible(second, false);
        QVERIFY(card.findChildren<QFrame*>("sep")[0]->isHidden());
    }

    void expander_hint() {
        kit::rows::Expander expander("Advanced", "CPU priority, shader cache");
        QCOMPARE(expander.header->objectName(), QStringLiteral("expander"));
        QVERIFY(!expander.is_open());
        QVERIFY(expander.body->isHidden());
        QCOMPARE(expander.header->text(), QStringLiteral("⌄   Advanced   ·   CPU priority, shader cache"));
        // The header is the button itself. Opening turns the arrow round and drops the hint, which
        // describes what the body now shows.
        QTest::mouseClick(expander.header, Qt::LeftButton);
        QVERIFY(expander.is_open());
        QVERIFY(!expander.body->isHidden());
        QCOMPARE(expander.header->text(), QStringLiteral("⌃   Advanced"));
        // The program can close it without a click, with the same effect on the body.
        expander.set_open(false);
        QVERIFY(expander.body->isHidden());

        kit::rows::Expander no_hint("Expert");
        // With no hint the dot that would come before it is left out as well.
        QCOMPARE(no_hint.header->text(), QStringLiteral("⌄   Expert"));
        QCOMPARE(no_hint.body_lay->spacing(), 16);
    }

    void stats_card() {
        auto [frame, boxes] = kit::rows::stats_card({"Last played", "Play time", "Proton"});
        // The frame comes back without a parent, so the caller owns it until it is put in a
        // layout. The boxes are its children and must not be used after it is gone.
        std::unique_ptr<QFrame> owner(frame);
        QCOMPARE(frame->objectName(), QStringLiteral("statsCard"));
        const auto lines = frame->findChildren<QFrame*>("vsep");
        // Lines stand between the boxes and not at the ends: three boxes take two, and the layout
        // alternates box, line, box.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->width(), 1);
        QCOMPARE(boxes.size(), std::size_t(3));
        auto* layout = static_cast<QHBoxLayout*>(frame->layout());
        // The boxes are looked up by the title they were made with.
        QCOMPARE(layout->indexOf(boxes["Last played"]), 0);
        QCOMPARE(layout->indexOf(lines[0]), 1);
        QCOMPARE(layout->stretch(0), 1);

        kit::rows::StatBox* proton = boxes["Proton"];
        QCOMPARE(proton->title->objectName(), QStringLiteral("statTitle"));
        QCOMPARE(proton->value->text(), QStringLiteral("—"));
        proton->set("GE-Proton9-20", "#6FD08C");
        QCOMPARE(proton->value->text(), QStringLiteral("GE-Proton9-20"));
        QCOMPARE(proton->value->styleSheet(), QStringLiteral("color: #6FD08C;"));
        // Leaving out the colour removes the earlier one, so a warning or success colour does not
        // stick to the next value.
        proton->set("Proton 9.0");
        QVERIFY(proton->value->styleSheet().isEmpty());

        auto* picker = kit::widgets::combo();
        picker->setObjectName("statCombo");
        // An added widget starts hidden, so adding one does not change what the box shows.
        proton->add_widget(picker);
        QVERIFY(picker->isHidden());
        QVERIFY(!proton->value->isHidden());
        // The widget and the value text take turns: showing one hides the other, and the text is
        // kept for the way back.
        proton->show_widget(true);
        QVERIFY(!picker->isHidden());
        QVERIFY(proton->value->isHidden());
        proton->show_widget(false);
        QVERIFY(picker->isHidden());
        QVERIFY(!proton->value->isHidden());
    }
};

KESTRUNE_QTEST(TestRows)

}  // namespace test_rows

#include "test_rows.moc"
