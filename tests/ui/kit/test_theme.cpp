/*
 * Checks the theme's palette, the style sheet built from it and the arrow image that building the
 * sheet writes to disk. The vendor choice is state shared by the whole process, so the test of the
 * initial accents has to run before any test that picks a vendor; Qt Test runs the slots in the
 * order they are declared. The setup points XDG_CONFIG_HOME at a temporary folder, and the arrow
 * tests then delete, age, damage or block the file below it. The last tests put the sheet on real
 * widgets, which shows parse warnings, fonts and colours that a text search would miss.
 */
#include "kestrune/ui/kit/theme.h"
#include "ui/support.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>

namespace test_theme {

namespace fs = std::filesystem;
using namespace kestrune::ui;
using kestrune::system::gpu_detect::Vendor;
using kestrune::launch::ToolVendor;

// The vendor a text names, as a command line gives one: any other text is an unknown vendor.
Vendor vendor_named(const QString& text) {
    return kestrune::system::gpu_detect::vendor_from_text(text.toStdString()).value_or(Vendor::unknown);
}

// Reads in binary so the bytes can be compared exactly with the built-in SVG. A file that cannot
// be opened gives an empty string, not an error.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Collects the warnings Qt prints while it parses and applies a style sheet.
QStringList style_warnings;
// A message handler is a bare function pointer and cannot carry state, so the texts go to the list
// outside it. The caller clears that list first; messages of other types are dropped while this is
// installed.
void collect_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) style_warnings << message;
}

class TestTheme : public QObject {
    Q_OBJECT

private:
    // Has to outlive all the tests, because the environment variable refers to it; the folder is
    // deleted together with the test object.
    QTemporaryDir config_;

    // Built from config_ and not from the environment, so it keeps naming the same file while a
    // test points XDG_CONFIG_HOME elsewhere.
    fs::path chevron() const { return fs::path(config_.path().toStdString()) / "kestrune" / "chevron.svg"; }

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(config_.isValid());
        // Must happen before the first stylesheet() call, which writes the arrow below this
        // folder; otherwise the run would write to the user's own configuration.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }

    // Runs first, before any set_vendor: the accent roles already exist.
    void starts_with_the_unknown_set() {
        QCOMPARE(kit::theme::P(u"accent"), QStringLiteral("#B9A8FF"));
        QCOMPARE(kit::theme::P(u"accent_btn"), QStringLiteral("#6C5CE7"));
        QCOMPARE(kit::theme::P(u"tonal"), QStringLiteral("#2A2350"));
    }

    void fixed_roles() {
        // Pins the size of the table, so adding or removing a fixed role means changing this
        // number too.
        QCOMPARE(std::size(kit::theme::FIXED_ROLES), std::size_t(16));
        QCOMPARE(kit::theme::P(u"bg"), QStringLiteral("#111214"));
        QCOMPARE(kit::theme::P(u"card_hi"), QStringLiteral("#282A2F"));
        QCOMPARE(kit::theme::P(u"error_bg"), QStringLiteral("#3A1514"));
        // An unknown role gives an empty string and an invalid colour, not some fallback colour
        // that would hide a misspelt name.
        QVERIFY(kit::theme::P(u"no_such_role").isEmpty());
        QVERIFY(!kit::theme::colour(u"no_such_role").isValid());
        QCOMPARE(kit::theme::colour(u"muted"), QColor(0xB4, 0xB6, 0xBD));
    }

    void set_vendor_data() {
        QTest::addColumn<QString>("vendor");
        QTest::addColumn<QStringList>("expected");  // accent, accent_btn, on_accent, accent_btn_hover, tonal
        QTest::newRow("amd") << "amd" << QStringList{"#FF5A5F", "#D8232A", "#FFFFFF", "#E8383F", "#3A1517"};
        QTest::newRow("nvidia: dark text on green") << "nvidia" << QStringList{"#8FD11F", "#76B900", "#0B0D07", "#86CC0C", "#1F2B0B"};
        QTest::newRow("intel") << "intel" << QStringList{"#5AAEFF", "#0071C5", "#FFFFFF", "#1683D6", "#0E2440"};
        QTest::newRow("unknown") << "unknown" << QStringList{"#B9A8FF", "#6C5CE7", "#FFFFFF", "#7D6FF0", "#2A2350"};
        // This text and the two below have no vendor of their own: vendor_named turns each into
        // Vendor::unknown, so they expect the same five colours as the row above.
        QTest::newRow("unlisted vendor") << "matrox" << QStringList{"#B9A8FF", "#6C5CE7", "#FFFFFF", "#7D6FF0", "#2A2350"};
        QTest::newRow("empty vendor") << "" << QStringList{"#B9A8FF", "#6C5CE7", "#FFFFFF", "#7D6FF0", "#2A2350"};
        QTest::newRow("case matters") << "NVIDIA" << QStringList{"#B9A8FF", "#6C5CE7", "#FFFFFF", "#7D6FF0", "#2A2350"};
    }
    void set_vendor() {
        QFETCH(QString, vendor);
        QFETCH(QStringList, expected);
        kit::theme::set_vendor(Vendor::amd);  // a previous set must be replaced completely
        kit::theme::set_vendor(vendor_named(vendor));
        const QStringList roles{"accent", "accent_btn", "on_accent", "accent_btn_hover", "tonal"};
        for (qsizetype i = 0; i < roles.size(); ++i) QCOMPARE(kit::theme::P(roles[i]), expected[i]);
        // Fixed roles must come through a change of vendor unaltered.
        QCOMPARE(kit::theme::P(u"bg"), QStringLiteral("#111214"));
    }

    void family_and_series_colours() {
        QCOMPARE(kit::theme::proton_colour(ToolVendor::cachy), QStringLiteral("#1DC7B5"));
        QCOMPARE(kit::theme::proton_colour(ToolVendor::ge), QStringLiteral("#6FD08C"));
        QCOMPARE(kit::theme::proton_colour(ToolVendor::valve), QStringLiteral("#66B7F2"));
        // Unlike an unknown graphics vendor, an unknown tool vendor has no colour at all, so
        // callers must expect an empty string.
        QVERIFY(kit::theme::proton_colour(ToolVendor::unknown).isEmpty());
        QCOMPARE(kit::theme::metric_colour(u"temp"), QStringLiteral("#FFA06B"));
        QCOMPARE(kit::theme::metric_colour(u"mem"), QStringLiteral("#C99BF2"));
    }

    void stylesheet_resolves_the_palette() {
        kit::theme::set_vendor(Vendor::nvidia);
        const QString sheet = kit::theme::stylesheet();
        QVERIFY(!sheet.contains(u'@'));
        QVERIFY(sheet.contains("QPushButton#primary { background: #76B900; color: #0B0D07; padding: 9px 20px; }"));
        QVERIFY(sheet.contains("QPushButton#tab:checked { color: #ECECEE; border-bottom: 3px solid #76B900; }"));
        QVERIFY(sheet.contains("QSlider#aslider::sub-page:horizontal { background: #76B900; border-radius: 2px; }"));
        QVERIFY(sheet.contains("QComboBox { combobox-popup: 0; }"));
        QVERIFY(sheet.contains("font-family: \"Inter\", \"Noto Sans\", \"Segoe UI\", sans-serif"));
        // A second vendor shows that the sheet follows the current palette: a text kept from the
        // first call would still hold #76B900.
        kit::theme::set_vendor(Vendor::amd);
        QVERIFY(kit::theme::stylesheet().contains("QPushButton#primary { background: #D8232A; color: #FFFFFF;"));
    }

    void blocks_in_order() {
        const QString sheet = kit::theme::stylesheet();
        const auto arrow = sheet.indexOf("QComboBox::down-arrow");
        const auto rows = sheet.indexOf("QFrame#arow, QFrame#arowSub");
        const auto general = sheet.indexOf("QMainWindow, QWidget {");
        // indexOf gives -1 for a missing text, so 0 means both present and first. The chain of
        // comparisons below then proves the other blocks exist as well, since each position must
        // be greater than the one before.
        QCOMPARE(arrow, 0);
        QVERIFY(rows > arrow);
        QVERIFY(general > rows);
        QVERIFY(sheet.indexOf("QStatusBar") > general);
    }

    void arrow_rule_with_a_writable_folder() {
        // Starts without the file, so the build itself has to create it. Removing a file that does
        // not exist is no error here.
        fs::remove(chevron());
        const QString sheet = kit::theme::stylesheet();
        const QString path = QString::fromStdString(chevron().string());
        QVERIFY(sheet.startsWith(QStringLiteral("QComboBox::down-arrow { image: url(\"%1\"); width: 12px; height: 12px; }").arg(path)));
        QCOMPARE(slurp(chevron()), std::string(kit::theme::CHEVRON_SVG));
        QSvgRenderer svg(path);
        QVERIFY(svg.isValid());
        // The natural size matches the 12px by 12px of the rule, so the arrow is drawn unscaled.
        QCOMPARE(svg.defaultSize(), QSize(12, 12));
        QCOMPARE(svg.viewBoxF(), QRectF(0, 0, 12, 12));
    }

    void second_build_leaves_the_arrow_file_untouched() {
        // Makes sure the file exists with its proper content before its time is changed.
        kit::theme::stylesheet();
        // A full day back, so a rewrite shows even where file times are coarse; two writes in
        // quick succession could otherwise carry the same time.
        const auto old_time = fs::last_write_time(chevron()) - std::chrono::hours(24);
        fs::last_write_time(chevron(), old_time);
        kit::theme::stylesheet();
        QVERIFY(fs::last_write_time(chevron()) == old_time);
    }

    void changed_arrow_file_is_rewritten() {
        // The unnamed stream closes at the end of this statement, so the wrong content is on disk
        // before the sheet is built.
        std::ofstream(chevron(), std::ios::trunc) << "<svg/>";
        kit::theme::stylesheet();
        QCOMPARE(slurp(chevron()), std::string(kit::theme::CHEVRON_SVG));
    }

    void no_arrow_rule_without_a_configuration_folder_data() {
        QTest::addColumn<QString>("why");
        QTest::newRow("configuration home is a file") << "file";
        QTest::newRow("arrow path is a folder") << "folder";
    }
    void no_arrow_rule_without_a_configuration_folder() {
        QFETCH(QString, why);
        QTemporaryDir broken;
        const fs::path root = broken.path().toStdString();
        // Two ways to fail: with "file" no folder can be made below the configuration home, with
        // "folder" the arrow's own path is taken by a directory that cannot be opened for writing.
        if (why == "file") {
            std::ofstream(root / "config") << "not a folder";
        } else {
            fs::create_directories(root / "config" / "kestrune" / "chevron.svg");
        }
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((root / "config").string()));
        QVERIFY(kit::theme::arrow_image().isEmpty());
        const QString sheet = kit::theme::stylesheet();
        // Put back before the sheet is checked, because a failing QVERIFY leaves the function at
        // once and later tests need the working folder.
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
        QVERIFY(!sheet.contains("down-arrow"));
        // The arrow block is empty but the line break after it stays, hence the leading newline.
        QVERIFY(sheet.startsWith("\nQFrame#arow, QFrame#arowSub"));
        QVERIFY(sheet.contains("QComboBox::drop-down { border: none; width: 20px; }"));
    }

    // Qt reports a sheet it cannot parse only as a warning when it is applied.
    void stylesheet_parses() {
        kit::theme::set_vendor(Vendor::intel);
        QWidget window;
        auto* primary = new QPushButton("Save", &window);
        primary->setObjectName("primary");
        new QComboBox(&window);
        style_warnings.clear();
        const auto previous = qInstallMessageHandler(collect_warnings);
        window.setStyleSheet(kit::theme::stylesheet());
        window.show();
        // Lets the pending show and paint events run while the collector is still installed, so
        // warnings raised then are caught too.
        QCoreApplication::processEvents();
        // Restored before the check, so a failure does not leave the collector swallowing later
        // messages.
        qInstallMessageHandler(previous);
        QVERIFY2(style_warnings.isEmpty(), qPrintable(style_warnings.join('\n')));
        QCOMPARE(primary->palette().color(QPalette::ButtonText), QColor("#FFFFFF"));
    }

    void fonts_from_the_sheet() {
        QWidget window;
        window.setStyleSheet(kit::theme::stylesheet());
        auto* section = new QLabel("SECTION", &window);
        section->setObjectName("section");
        auto* heading = new QLabel("Games", &window);
        heading->setObjectName("h1");
        auto* log = new QTextEdit(&window);
        // The window is never shown, so polishing is forced here; until then the labels would
        // still report their default fonts.
        window.ensurePolished();
        section->ensurePolished();
        heading->ensurePolished();
        log->ensurePolished();
        QCOMPARE(section->font().pixelSize(), 11);
        QCOMPARE(section->font().weight(), QFont::Bold);
        QCOMPARE(section->font().letterSpacing(), 1.0);
        QCOMPARE(heading->font().pixelSize(), 24);
        // The first family is the one asked for, not the one found, so the test passes on machines
        // without that font.
        QCOMPARE(heading->font().families().value(0), QStringLiteral("Inter"));
        QCOMPARE(log->font().families().value(0), QStringLiteral("JetBrains Mono"));
    }
};

KESTRUNE_QTEST(TestTheme)

}  // namespace test_theme

#include "test_theme.moc"
