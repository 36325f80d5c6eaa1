// A setting that cannot be used stays visible, but must not look usable: its title dims.

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "ui/support.h"

#include <QVBoxLayout>
#include <QtTest>

namespace test_disabled_rows {

using namespace kestrune::ui;
using kit::rows::RowKind;
using kit::rows::RowLook;

// The brightest grey of the title's painted text: the text colour, give or take smoothing.
int brightest(QWidget& label) {
    // Works because the text is lighter than what lies behind it; on a light background the
    // maximum would be the background. Smoothed edges blend towards the background, so the maximum
    // picks out the full strokes.
    const QImage image = label.grab().toImage();
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
    }
    return best;
}

class TestDisabledRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void disabled_titles_dim_data() {
        QTest::addColumn<RowLook>("look");
        QTest::newRow("section") << RowLook::section;
        QTest::newRow("section_sub") << RowLook::section_sub;
        QTest::newRow("card") << RowLook::card;
    }

    // The two rows are built alike and differ only in set_available, so a difference in brightness
    // comes from availability.
    void disabled_titles_dim() {
        QFETCH(RowLook, look);
        QWidget page;
        page.setStyleSheet(kit::theme::stylesheet());
        // The layout belongs to the page and makes the page the parent of the rows added to it, so
        // they are freed with the page at the end of the test.
        auto* lay = new QVBoxLayout(&page);
        auto* usable = new kit::rows::Row(QStringLiteral("MangoHud overlay"), {}, {}, RowKind::toggle, look);
        auto* unusable = new kit::rows::Row(QStringLiteral("MangoHud overlay"), {}, {}, RowKind::toggle, look);
        lay->addWidget(usable);
        lay->addWidget(unusable);
        unusable->set_available(false);
        page.resize(600, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // Expected greys come from the theme, so a change of palette needs no change here. The
        // tolerance of 12 out of 255 allows for smoothing.
        const int text = qGray(kit::theme::colour(u"text").rgb());
        const int dim = qGray(kit::theme::colour(u"dim").rgb());
        QVERIFY2(std::abs(brightest(*usable->title) - text) < 12, qPrintable(QString::number(brightest(*usable->title))));
        QVERIFY2(std::abs(brightest(*unusable->title) - dim) < 12, qPrintable(QString::number(brightest(*unusable->title))));
        // Available again: bright again.
        unusable->set_available(true);
        QVERIFY(std::abs(brightest(*unusable->title) - text) < 12);
    }
};

KESTRUNE_QTEST(TestDisabledRows)

}  // namespace test_disabled_rows

#include "test_disabled_rows.moc"
