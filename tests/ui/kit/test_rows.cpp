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

using namespace kestrune::ui;

namespace {

bool bar_on(const rows::Row& row) {
    return row.bar->styleSheet().contains(theme::P(u"accent_btn"));
}

}  // namespace

class TestRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void help_dot() {
        QWidget holder;
        auto* dot = new rows::HelpDot({}, &holder);
        QCOMPARE(dot->text(), QStringLiteral("?"));
        QCOMPARE(dot->objectName(), QStringLiteral("help"));
        QCOMPARE(dot->size(), QSize(16, 16));
        QVERIFY(dot->isHidden());
        dot->set_help("Raises CPU priority.");
        QVERIFY(!dot->isHidden());
        QCOMPARE(dot->toolTip(), QStringLiteral("<p style='max-width:320px'>Raises CPU priority.</p>"));
        dot->set_help({});
        QVERIFY(dot->isHidden());
        QVERIFY(dot->toolTip().isEmpty());
    }

    void row_kinds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("control_name");
        QTest::addColumn<bool>("value_laid_out");
        QTest::newRow("toggle") << "toggle" << "" << true;
        QTest::newRow("combo") << "combo" << "flat" << false;
        QTest::newRow("slider") << "slider" << "aslider" << false;
        QTest::newRow("text") << "text" << "" << true;
        QTest::newRow("other kinds behave as text") << "weird" << "" << true;
    }
    void row_kinds() {
        QFETCH(QString, kind);
        QFETCH(QString, control_name);
        QFETCH(bool, value_laid_out);
        rows::Row row("Title", {}, {}, kind);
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
        QCOMPARE(row.right->layout()->indexOf(row.value) >= 0, value_laid_out);
        if (control_name.isEmpty()) {
            QCOMPARE(row.control == nullptr, kind != "toggle");
        } else {
            QCOMPARE(row.control->objectName(), control_name);
        }
        QCOMPARE(row.box != nullptr, kind == "slider");
        if (row.box) {
            QCOMPARE(row.box->objectName(), QStringLiteral("valueBox"));
            QCOMPARE(row.box->width(), 52);
            QCOMPARE(row.box->alignment(), Qt::AlignCenter);
        }
    }

    void sub_row_is_indented() {
        rows::Row row("Sub", {}, {}, "toggle", true);
        QCOMPARE(row.objectName(), QStringLiteral("arowSub"));
        QWidget* name = row.title->parentWidget();
        QCOMPARE(name->layout()->contentsMargins(), QMargins(26, 9, 10, 9));
        rows::Row top("Top");
        QCOMPARE(top.title->parentWidget()->layout()->contentsMargins(), QMargins(14, 9, 10, 9));
    }

    void toggle_text_and_bar() {
        rows::Row row("MangoHud", "The overlay.", "Frame rate and temperatures");
        QVERIFY(!row.subtitle->isHidden());
        QVERIFY(!row.help->isHidden());
        QCOMPARE(row.value->text(), QStringLiteral("Disabled"));
        QVERIFY(!bar_on(row));
        QSignalSpy spy(row.toggle(), &widgets::ToggleSwitch::toggled);
        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(row.value->text(), QStringLiteral("Enabled"));
        QVERIFY(bar_on(row));

        row.set_checked(false);
        QCOMPARE(spy.count(), 1);  // set_checked is silent
        QVERIFY(!row.toggle()->isChecked());
        QCOMPARE(row.value->text(), QStringLiteral("Disabled"));
        QVERIFY(!bar_on(row));
    }

    void custom_value_text() {
        rows::Row row("Frame cap");
        row.set_value_text("60 FPS");
        QCOMPARE(row.value->text(), QStringLiteral("60 FPS"));
        QTest::mouseClick(row.toggle(), Qt::LeftButton);
        QCOMPARE(row.value->text(), QStringLiteral("60 FPS"));
        QVERIFY(bar_on(row));
        row.set_checked(false);
        QCOMPARE(row.value->text(), QStringLiteral("60 FPS"));
        QVERIFY(!bar_on(row));
        row.set_value_text({});
        QCOMPARE(row.value->text(), QStringLiteral("Disabled"));
        row.set_checked(true);
        QCOMPARE(row.value->text(), QStringLiteral("Enabled"));

        rows::Row text("Proton", {}, {}, "text");
        text.set_value_text("GE-Proton9-20");
        text.set_value_text({});
        QCOMPARE(text.value->text(), QStringLiteral("GE-Proton9-20"));
    }

    void slider_steps_without_signals() {
        rows::Row row("Sharpness", {}, {}, "slider");
        QSignalSpy spy(row.slider(), &QSlider::valueChanged);
        row.set_slider(0, 100, 60, 5);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(row.slider()->minimum(), 0);
        QCOMPARE(row.slider()->maximum(), 100);
        QCOMPARE(row.slider()->value(), 60);
        QCOMPARE(row.box->text(), QStringLiteral("60"));
        QTest::keyClick(row.slider(), Qt::Key_Right);
        QCOMPARE(row.slider()->value(), 65);
        QCOMPARE(row.box->text(), QStringLiteral("65"));
        QTest::keyClick(row.slider(), Qt::Key_PageUp);
        QCOMPARE(row.slider()->value(), 90);
        QCOMPARE(row.box->text(), QStringLiteral("90"));
        QCOMPARE(spy.count(), 2);
    }

    void set_combo() {
        rows::Row row("Vertical sync", {}, {}, "combo");
        QComboBox* box = row.combo();
        box->addItem("Game default", QString());
        box->addItem("Mailbox", "mailbox");
        box->addItem("FIFO", "fifo");
        QSignalSpy index_spy(box, &QComboBox::currentIndexChanged);
        QSignalSpy activated_spy(box, &QComboBox::activated);
        rows::set_combo(box, "fifo");
        QCOMPARE(box->currentIndex(), 2);
        rows::set_combo(box, "no such data");
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(index_spy.count(), 0);
        QCOMPARE(activated_spy.count(), 0);
    }

    void note_help_and_availability() {
        rows::Row row("vkBasalt");
        row.set_note("Not installed.");
        QVERIFY(!row.note->isHidden());
        row.set_note({});
        QVERIFY(row.note->isHidden());
        row.set_help("Sharpening.");
        QVERIFY(!row.help->isHidden());
        row.set_help({});
        QVERIFY(row.help->isHidden());

        row.set_available(false);
        QVERIFY(!row.control->isEnabled());
        QVERIFY(!row.title->isEnabled());
        row.set_available(true);
        QVERIFY(row.control->isEnabled());

        rows::Row text("Proton", {}, {}, "text");
        text.set_available(false);
        QVERIFY(!text.title->isEnabled());
        QVERIFY(text.value->isEnabled());
    }

    void section() {
        rows::Section plain("Display");
        QCOMPARE(plain.title->objectName(), QStringLiteral("asection"));
        QCOMPARE(plain.action_btn, nullptr);
        QVERIFY(plain.side->isHidden());
        plain.set_side_text("2 active");
        QVERIFY(!plain.side->isHidden());
        QCOMPARE(plain.side->objectName(), QStringLiteral("dim"));
        plain.set_side_text({});
        QVERIFY(plain.side->isHidden());
        auto* row = plain.add(new rows::Row("One"));
        QCOMPARE(plain.rows_lay->indexOf(row), 0);
        QCOMPARE(plain.rows_lay->spacing(), 2);

        rows::Section with_action("Graphics", "Optimize");
        QCOMPARE(with_action.action_btn->objectName(), QStringLiteral("outline"));
        QCOMPARE(with_action.action_btn->cursor().shape(), Qt::PointingHandCursor);
        QSignalSpy spy(&with_action, &rows::Section::action);
        QTest::mouseClick(with_action.action_btn, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    void expander_hint() {
        rows::Expander expander("Advanced", "CPU priority, shader cache");
        QCOMPARE(expander.header->objectName(), QStringLiteral("expander"));
        QVERIFY(!expander.is_open());
        QVERIFY(expander.body->isHidden());
        QCOMPARE(expander.header->text(), QStringLiteral("⌄   Advanced   ·   CPU priority, shader cache"));
        QTest::mouseClick(expander.header, Qt::LeftButton);
        QVERIFY(expander.is_open());
        QVERIFY(!expander.body->isHidden());
        QCOMPARE(expander.header->text(), QStringLiteral("⌃   Advanced"));
        expander.set_open(false);
        QVERIFY(expander.body->isHidden());

        rows::Expander no_hint("Expert");
        QCOMPARE(no_hint.header->text(), QStringLiteral("⌄   Expert"));
        QCOMPARE(no_hint.body_lay->spacing(), 16);
    }

    void stats_card() {
        auto [frame, boxes] = rows::stats_card({"Last played", "Play time", "Proton"});
        std::unique_ptr<QFrame> owner(frame);
        QCOMPARE(frame->objectName(), QStringLiteral("statsCard"));
        const auto lines = frame->findChildren<QFrame*>("vsep");
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->width(), 1);
        QCOMPARE(boxes.size(), std::size_t(3));
        auto* layout = static_cast<QHBoxLayout*>(frame->layout());
        QCOMPARE(layout->indexOf(boxes["Last played"]), 0);
        QCOMPARE(layout->indexOf(lines[0]), 1);
        QCOMPARE(layout->stretch(0), 1);

        rows::StatBox* proton = boxes["Proton"];
        QCOMPARE(proton->title->objectName(), QStringLiteral("statTitle"));
        QCOMPARE(proton->value->text(), QStringLiteral("—"));
        proton->set("GE-Proton9-20", "#6FD08C");
        QCOMPARE(proton->value->text(), QStringLiteral("GE-Proton9-20"));
        QCOMPARE(proton->value->styleSheet(), QStringLiteral("color: #6FD08C;"));
        proton->set("Proton 9.0");
        QVERIFY(proton->value->styleSheet().isEmpty());

        auto* picker = widgets::combo();
        picker->setObjectName("statCombo");
        proton->add_widget(picker);
        QVERIFY(picker->isHidden());
        QVERIFY(!proton->value->isHidden());
        proton->show_widget(true);
        QVERIFY(!picker->isHidden());
        QVERIFY(proton->value->isHidden());
        proton->show_widget(false);
        QVERIFY(picker->isHidden());
        QVERIFY(!proton->value->isHidden());
    }
};

KESTRUNE_QTEST(TestRows)
#include "test_rows.moc"
