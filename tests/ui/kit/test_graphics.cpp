/*
 * Paints the sparkline, the stat tile, the rounded thumbnail, the logo and the tiles, then checks
 * single pixels of the result against expected colours. Widgets go through paint() and pixmaps
 * through pixels(), and the coordinates on the pixmap images count device pixels, two for each
 * logical pixel. gradient_at() works out a generated tile's background on its own, so the badge
 * tests can tell a badge from the picture around it. The accent colour depends on the vendor set
 * in the theme, which is state shared by the tests, so init() resets it before each one.
 */
#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/theme.h"
#include "ui/support.h"

#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace test_graphics {

using namespace kestrune::ui;
using testing_support::paint;

// A fixed format without premultiplied alpha lets colours be compared exactly, and lets two whole
// images be compared with ==, whatever format the pixmap uses itself.
QImage pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Alpha counts like the other channels, so comparing with an opaque colour also proves that the
// pixel is opaque.
bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

QString describe(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: in a helper
// a failure would leave the helper and the test would run on. The arguments are expanded more than
// once, so they must have no side effects.
#define QVERIFY_NEAR(actual, expected, tolerance)                                                          \
    QVERIFY2(near(actual, expected, tolerance),                                                            \
             qPrintable(QStringLiteral("%1 is not near %2").arg(describe(actual), describe(expected))))

// The colour of a tile's generated gradient at device pixel (x, y).
QColor gradient_at(int hue, int x, int y) {
    const QColor from = QColor::fromHsl(hue, 90, 70);
    // The second hue lies 40 degrees further on and wraps, since fromHsl() takes hues up to 359: a
    // hue of 330 gives 10, not 370.
    const QColor to = QColor::fromHsl((hue + 40) % 360, 90, 32);
    // Half a pixel is added to sample at the pixel's centre, and the halving turns device pixels
    // into the logical ones of the 150 × 225 tile.
    const double lx = (x + 0.5) / 2;
    const double ly = (y + 0.5) / 2;
    // Projects the point on the diagonal from (0, 0) to (150, 225), so t is 0 at the top left and
    // 1 at the bottom right. Device pixel (20, 20) is logical (10.25, 10.25) and gives 3843.75 /
    // 73125, about 0.05.
    const double t = (lx * 150 + ly * 225) / (150.0 * 150 + 225.0 * 225);
    auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// Three vertical stripes: red 0–99, green 100–199, blue 200–639.
QString write_landscape(const QTemporaryDir& dir) {
    QImage image(640, 300, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, 100, 300, Qt::red);
    painter.fillRect(100, 0, 100, 300, Qt::green);
    // The painter must be finished before the image is saved and goes out of use.
    painter.end();
    // The file lives in the caller's temporary directory and goes with it, so the directory object
    // must outlive each use of the path. PNG keeps the stripes' colours exact.
    const QString path = dir.filePath("landscape.png");
    image.save(path);
    return path;
}

// Rows of column x where the stroke is drawn (nearly opaque).
QList<int> stroke_rows(const QImage& image, int x) {
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        // The limit lies well above the alpha of about 45 that the area under the line has, so the
        // filled rows are not counted as stroke.
        if (image.pixelColor(x, y).alpha() > 150) rows << y;
    }
    return rows;
}

// QtTest runs the private slots as tests and pairs a slot with the one of the same name plus
// _data, which supplies its rows. Renaming one of a pair means renaming both.
class TestGraphics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test and each data row. Without it a vendor set by one test
    // would colour the logo and badges of the next.
    void init() { kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::unknown); }

    void sparkline_history_is_bounded() {
        kit::graphics::Sparkline spark(Qt::red, 60);
        QCOMPARE(spark.minimumHeight(), 46);
        // Seventy values into a history of 60 push out the ten oldest, 0 to 9, so 10 is at the
        // front and 69 at the back.
        for (int i = 0; i < 70; ++i) spark.push(i);
        QCOMPARE(spark.history().size(), std::size_t(60));
        QCOMPARE(spark.history().front(), std::optional<double>(10));
        QCOMPARE(spark.history().back(), std::optional<double>(69));
    }

    void sparkline_draws_nothing_for_one_point() {
        kit::graphics::Sparkline spark(Qt::red, 3);
        spark.resize(100, 54);
        spark.push(5);
        // The absent value takes a place in the history but is no point, so there is still nothing
        // to join with a line.
        spark.push(std::nullopt);
        const QImage image = paint(spark);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) QCOMPARE(image.pixelColor(x, y).alpha(), 0);
        }
    }

    // 10, absent, 20 against a top of 20: one straight segment from (0, 27) to (100, 2).
    void sparkline_bridges_a_gap() {
        kit::graphics::Sparkline spark(Qt::red, 3, 20.0);
        // At height 54 the values run from y 52 for zero up to y 2 for the top, 50 pixels: 10 of
        // 20 lies at 52 - 25 = 27. Three places across 100 pixels put the points at x 0, 50 and
        // 100.
        spark.resize(100, 54);
        spark.push(10);
        spark.push(std::nullopt);
        spark.push(20);
        const QImage image = paint(spark);
        const QList<int> middle = stroke_rows(image, 50);
        QVERIFY(!middle.isEmpty());
        // Halfway along the segment the line is at (27 + 2) / 2 = 14.5, and the stroke covers a
        // row or two around it.
        QVERIFY2(middle.first() >= 13 && middle.last() <= 16, qPrintable(QString::number(middle.first())));
        QCOMPARE(image.pixelColor(50, 5).alpha(), 0);
        QVERIFY(std::abs(image.pixelColor(50, 40).alpha() - 45) <= 2);  // the area under the line
        // Just above the baseline at y 52, so the fill is shown to reach down to it.
        QVERIFY(std::abs(image.pixelColor(2, 51).alpha() - 45) <= 2);
        QVERIFY(image.pixelColor(50, 40).red() > 0);
    }

    void sparkline_clamps_to_the_top() {
        kit::graphics::Sparkline spark(Qt::red, 3, 100.0);
        spark.resize(100, 54);
        spark.push(50);
        // 200 and 300 both exceed the top of 100 and are drawn at y 2, which makes the right half
        // of the line flat. Unclamped, it would leave the widget.
        spark.push(200);
        spark.push(300);
        const QImage image = paint(spark);
        const QList<int> rows = stroke_rows(image, 75);
        // A stroke two pixels wide centred on y 2 fills rows 1 and 2 exactly, so row 0 stays empty
        // and the line is not cut at the edge.
        QCOMPARE(rows, (QList<int>{1, 2}));
        QCOMPARE(image.pixelColor(75, 0).alpha(), 0);
    }

    void sparkline_of_zeros_lies_on_the_baseline() {
        kit::graphics::Sparkline spark(Qt::red, 3);
        spark.resize(100, 54);
        // With no fixed top and a largest value of zero there is nothing to scale by; the line
        // must still be drawn, flat at y 52.
        for (int i = 0; i < 3; ++i) spark.push(0);
        const QImage image = paint(spark);
        QCOMPARE(stroke_rows(image, 50), (QList<int>{51, 52}));
    }

    void sparkline_grows_in_from_the_right() {
        kit::graphics::Sparkline spark(Qt::red, 60);
        spark.resize(100, 54);
        spark.push(10);
        // The newest value sits at the right edge and the spacing follows the capacity, not the
        // number of values: 100 / 59 is about 1.7 pixels, so two values reach back to about x 98
        // and the middle stays empty.
        spark.push(20);
        const QImage image = paint(spark);
        for (int y = 0; y < image.height(); ++y) QCOMPARE(image.pixelColor(50, y).alpha(), 0);
        QVERIFY(!stroke_rows(image, 99).isEmpty());
    }

    void stat_tile() {
        kit::graphics::StatTile tile("GPU temperature", QColor("#FFA06B"), 110.0);
        QCOMPARE(tile.objectName(), QStringLiteral("card"));
        QCOMPARE(tile.title->text(), QStringLiteral("GPU TEMPERATURE"));
        QCOMPARE(tile.title->objectName(), QStringLiteral("section"));
        QCOMPARE(tile.value->objectName(), QStringLiteral("bignum"));
        QCOMPARE(tile.value->text(), QStringLiteral("—"));
        QCOMPARE(tile.sub->objectName(), QStringLiteral("dim"));
        tile.update_value(64, "64 °C", "hotspot 78 °C");
        QCOMPARE(tile.value->text(), QStringLiteral("64 °C"));
        QCOMPARE(tile.sub->text(), QStringLiteral("hotspot 78 °C"));
        // Without a value the text passed along is dropped in favour of the dash, and the line
        // below, left out here, is cleared rather than kept from the update before.
        tile.update_value(std::nullopt, "ignored");
        QCOMPARE(tile.value->text(), QStringLiteral("—"));
        QVERIFY(tile.sub->text().isEmpty());
        // Both updates reach the sparkline, the absent one as a gap, so the time axis keeps moving
        // while a reading is missing.
        QCOMPARE(tile.spark->history().size(), std::size_t(2));
        QVERIFY(!tile.spark->history().back().has_value());
    }

    void rounded_covers_and_cuts() {
        QTemporaryDir dir;
        const QPixmap source(write_landscape(dir));
        // The target is 200 × 300 device pixels. The 640 × 300 source already has that height, so
        // it is used at scale 1 and cut to its left 200 columns: red, then green. A cut from the
        // middle would show blue alone.
        const QPixmap thumb = kit::graphics::rounded(source, 100, 150, 10);
        QCOMPARE(thumb.devicePixelRatio(), 2.0);
        QCOMPARE(thumb.size(), QSize(200, 300));
        const QImage image = pixels(thumb);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(50, 150), QColor(Qt::red));
        QCOMPARE(image.pixelColor(150, 150), QColor(Qt::green));
        QCOMPARE(image.pixelColor(50, 299), QColor(Qt::red));
    }

    void logo_sizes_and_colours() {
        // The argument is in logical pixels and the pixmap has twice as many each way, so 52 here
        // means a default of 26.
        QCOMPARE(kit::graphics::logo().size(), QSize(52, 52));
        QCOMPARE(kit::graphics::logo(64).size(), QSize(128, 128));
        QCOMPARE(kit::graphics::logo(64).devicePixelRatio(), 2.0);
        kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::amd);
        // At 128 logical pixels one design unit is one device pixel.
        const QImage image = pixels(kit::graphics::logo(128));
        QCOMPARE(image.size(), QSize(256, 256));
        QCOMPARE(image.pixelColor(2, 2).alpha(), 0);
        QCOMPARE(image.pixelColor(128, 140), QColor(Qt::white));  // the pivot
        QCOMPARE(image.pixelColor(128, 150), QColor(Qt::white));
        QVERIFY_NEAR(image.pixelColor(30, 30), QColor("#E8383F"), 12);
        // darker(160) divides the brightness by 1.6. The two opposite corners have different
        // shades, and the tolerance leaves room for the sample points lying some way inside the
        // face.
        QVERIFY_NEAR(image.pixelColor(226, 226), QColor("#D8232A").darker(160), 12);
        // The needle points up and to the right. The dial runs counter-clockwise from 30°
        // over the top and the left down to 270°, leaving the lower right open.
        QCOMPARE(image.pixelColor(128 + 35, 140 - 41), QColor(Qt::white));
        // The dial's radius is 76 around the pivot at (128, 140); the next three points are its
        // top, left and bottom.
        QCOMPARE(image.pixelColor(128, 140 - 76), QColor(Qt::white));
        QCOMPARE(image.pixelColor(128 - 76, 140), QColor(Qt::white));
        QCOMPARE(image.pixelColor(128, 140 + 76), QColor(Qt::white));
        // Also about 76 from the pivot, but 30° below the horizontal on the right, the middle of
        // the open part.
        QVERIFY(image.pixelColor(128 + 66, 140 + 38) != QColor(Qt::white));
    }

    void committed_icon_matches_the_logo() {
        const QByteArray source = qgetenv("KESTRUNE_SOURCE_DIR");
        if (source.isEmpty()) QSKIP("KESTRUNE_SOURCE_DIR is not set");
        const QImage committed = QImage(QString::fromLocal8Bit(source) + "/assets/icon.png").convertToFormat(QImage::Format_ARGB32);
        // init() has set the unknown vendor, so the committed icon has to be in the neutral accent
        // colours.
        const QImage fresh = pixels(kit::graphics::logo(128));
        // An icon that failed to load has size 0 × 0 and stops here, before its pixels are read.
        QCOMPARE(committed.size(), QSize(256, 256));
        // Every third pixel each way is enough to notice a changed shape and keeps the number of
        // comparisons near 7400 instead of 65536.
        for (int y = 0; y < 256; y += 3) {
            for (int x = 0; x < 256; x += 3) QVERIFY_NEAR(committed.pixelColor(x, y), fresh.pixelColor(x, y), 3);
        }
    }

    void generated_tile_colours_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("hue");
        // The hues in these rows fit the sum of the name's code points times 37, modulo 360.
        // "Hades" sums to 485, and 485 * 37 = 17945 leaves 305.
        QTest::newRow("ascii") << "Hades" << 305;
        QTest::newRow("code points, not bytes") << "Ōkami" << 30;
        QTest::newRow("code points, not UTF-16 units") << "🎮" << 46;
        QTest::newRow("empty name") << "" << 0;
    }
    void generated_tile_colours() {
        QFETCH(QString, name);
        QFETCH(int, hue);
        const QPixmap tile = kit::graphics::render_tile({}, name, false, false);
        QCOMPARE(tile.devicePixelRatio(), 2.0);
        QCOMPARE(tile.size(), QSize(300, 450));
        const QImage image = pixels(tile);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);  // rounded corner
        // The three points keep clear of the rounded corners and the name. The third lies off the
        // diagonal, so a gradient running straight down or straight across would fail there.
        QVERIFY_NEAR(image.pixelColor(20, 20), gradient_at(hue, 20, 20), 3);
        QVERIFY_NEAR(image.pixelColor(280, 430), gradient_at(hue, 280, 430), 3);
        QVERIFY_NEAR(image.pixelColor(280, 20), gradient_at(hue, 280, 20), 3);
        // The same name must give the same picture each time, to the pixel.
        QCOMPARE(pixels(kit::graphics::render_tile({}, name, false, false)), image);
    }

    void generated_tile_shows_the_name() {
        const QImage image = pixels(kit::graphics::render_tile({}, "Hades", false, false));
        int whiteish = 0;
        for (int x = 100; x < 200; ++x) {
            for (int y = 200; y < 250; ++y) {
                const QColor c = image.pixelColor(x, y);
                // The background cannot be counted by mistake: with saturation 90 and lightness 70
                // at most, its channels stay below 100.
                if (c.red() > 220 && c.green() > 220 && c.blue() > 220) ++whiteish;
            }
        }
        QVERIFY(whiteish > 20);
        QVERIFY(pixels(kit::graphics::render_tile({}, "Celeste", false, false)) != image);
    }

    void badge_positions() {
        kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::amd);
        const int hue = 305;  // "Hades"
        const QImage image = pixels(kit::graphics::render_tile({}, "Hades", true, true, "Steam"));
        // PROFILE: right edge 6 pixels from the tile's right edge, from y 6 to 24.
        QCOMPARE(image.pixelColor(2 * 142, 2 * 15), QColor("#D8232A"));
        // The badge ends at x 144, so 142 is inside and 145 outside; y 4 and 25 lie just above and
        // just below it. Each is doubled to get device pixels.
        QVERIFY_NEAR(image.pixelColor(2 * 145, 2 * 15), gradient_at(hue, 2 * 145, 2 * 15), 3);
        QVERIFY_NEAR(image.pixelColor(2 * 142, 2 * 4), gradient_at(hue, 2 * 142, 2 * 4), 3);
        QVERIFY_NEAR(image.pixelColor(2 * 142, 2 * 25), gradient_at(hue, 2 * 142, 2 * 25), 3);
        // TUNED: bottom left, from x 6, y 201 to 219.
        QCOMPARE(image.pixelColor(2 * 7, 2 * 210), QColor("#1E1F23"));
        QVERIFY_NEAR(image.pixelColor(2 * 5, 2 * 210), gradient_at(hue, 2 * 5, 2 * 210), 3);
        QVERIFY_NEAR(image.pixelColor(2 * 7, 2 * 200), gradient_at(hue, 2 * 7, 2 * 200), 3);
        QVERIFY_NEAR(image.pixelColor(2 * 7, 2 * 220), gradient_at(hue, 2 * 7, 2 * 220), 3);
        // The launcher label: bottom right, #101114 at alpha 230 over the picture.
        const QColor under = gradient_at(hue, 2 * 142, 2 * 210);
        // Source-over blending, with 25 = 255 - 230 as the picture's share. A badge channel of 16
        // over a picture channel of 60 gives 14.4 + 5.9, rounded to 20.
        auto over = [](int badge, int picture) { return int(std::lround(badge * 230 / 255.0 + picture * 25 / 255.0)); };
        QVERIFY_NEAR(image.pixelColor(2 * 142, 2 * 210),
                     QColor(over(0x10, under.red()), over(0x11, under.green()), over(0x14, under.blue())), 3);
        QVERIFY_NEAR(image.pixelColor(2 * 145, 2 * 210), gradient_at(hue, 2 * 145, 2 * 210), 3);
    }

    // Painted at any pixel ratio, below 1 too (small tiles on a 1x screen), the whole tile is
    // there at its size: the badges sit at the same place of the tile, not cut off.
    void tiles_shrink_and_grow_whole() {
        kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::amd);
        for (const qreal ratio : {110.0 / 150.0, 1.0, 190.0 / 150.0}) {
            const QImage tile = kit::graphics::render_tile_image({}, "Hades", true, true, "Steam", ratio);
            // The first ratio gives 110 × 165 pixels, the last 190 × 285.
            QCOMPARE(tile.size(), QSize(qRound(150 * ratio), qRound(225 * ratio)));
            const auto at = [&](int x, int y) { return tile.pixelColor(qRound(x * ratio), qRound(y * ratio)); };
            QVERIFY_NEAR(at(140, 15), QColor("#D8232A"), 12);  // PROFILE, top right
            QVERIFY_NEAR(at(9, 210), QColor("#1E1F23"), 12);   // TUNED, bottom left
        }
    }

    void nvidia_profile_badge_uses_dark_text() {
        kit::theme::set_vendor(kestrune::system::gpu_detect::Vendor::nvidia);
        const QImage image = pixels(kit::graphics::render_tile({}, "Hades", true, false));
        QCOMPARE(image.pixelColor(2 * 142, 2 * 15), QColor("#76B900"));
        bool dark_text = false;
        for (int x = 2 * 100; x < 2 * 144; ++x) {
            for (int y = 2 * 6; y < 2 * 24; ++y) {
                // An exact match needs a pixel wholly covered by a letter, as the edges are
                // blended with the badge; one such pixel is enough.
                if (image.pixelColor(x, y) == QColor("#0B0D07")) dark_text = true;
            }
        }
        QVERIFY(dark_text);
    }

    void landscape_cover_is_cut_at_the_right() {
        QTemporaryDir dir;
        const QString path = write_landscape(dir);
        // The 640 × 300 picture is scaled by 450 / 300 = 1.5 to fill the height, so red covers
        // device columns 0 to 149 and green 150 to 299.
        const QImage image = pixels(kit::graphics::render_tile(path, "Ignored", false, false));
        QCOMPARE(image.pixelColor(75, 225), QColor(Qt::red));
        QCOMPARE(image.pixelColor(225, 225), QColor(Qt::green));
        QCOMPARE(image.pixelColor(75, 440), QColor(Qt::red));
        QCOMPARE(image.pixelColor(225, 8), QColor(Qt::green));
        // Blue starts at 200 source pixels, 300 device pixels: past the tile's right edge.
        for (int x = 0; x < 296; ++x) QVERIFY(image.pixelColor(x, 225).blue() < 10);
    }

    void unreadable_cover_gives_the_generated_tile() {
        const QImage generated = pixels(kit::graphics::render_tile({}, "Hades", false, false));
        // A path that cannot be loaded must not leave the tile blank: the result equals the one
        // for an empty path.
        QCOMPARE(pixels(kit::graphics::render_tile("/nonexistent/cover.jpg", "Hades", false, false)), generated);
    }
};

KESTRUNE_QTEST(TestGraphics)

}  // namespace test_graphics

#include "test_graphics.moc"
