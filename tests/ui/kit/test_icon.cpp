#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/theme.h"
#include "ui/support.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

#include <cstdlib>

namespace test_icon {

using namespace kestrune::ui;

// The menu icon is drawn once as an SVG for the icon theme; it must stay the same picture as
// the logo the window paints, in the neutral accent colours.
class TestIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void svg_icon_matches_the_painted_logo() {
        const QByteArray source = qgetenv("KESTRUNE_SOURCE_DIR");
        if (source.isEmpty()) QSKIP("KESTRUNE_SOURCE_DIR is not set");
        QSvgRenderer svg(QString::fromLocal8Bit(source) + "/packaging/kestrune.svg");
        QVERIFY(svg.isValid());
        QImage drawn(256, 256, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter);
        }
        kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::unknown);
        const QImage painted = kit::graphics::logo(128).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(painted.size(), QSize(256, 256));
        const QImage svg_pixels = drawn.convertToFormat(QImage::Format_ARGB32);
        int different = 0;
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const QColor a = svg_pixels.pixelColor(x, y);
                const QColor b = painted.pixelColor(x, y);
                const int diff = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                 std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
                if (diff > 64) ++different;
            }
        }
        // Antialiased edges may differ by a shade (the SVG renderer and the painter round half
        // pixels differently); the shapes and colours may not.
        QVERIFY2(different < 256 * 256 / 100, qPrintable(QStringLiteral("%1 pixels differ").arg(different)));
        // The face's colours far from any edge.
        for (const QPoint at : {QPoint(40, 40), QPoint(220, 220), QPoint(60, 180)}) {
            const QColor a = svg_pixels.pixelColor(at);
            const QColor b = painted.pixelColor(at);
            QVERIFY2(std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6,
                     qPrintable(QStringLiteral("%1 vs %2").arg(a.name(), b.name())));
        }
    }
};

KESTRUNE_QTEST(TestIcon)

}  // namespace test_icon

#include "test_icon.moc"
