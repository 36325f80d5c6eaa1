// The window's own bars on the demo home, in every accent colour and at the usual screen
// sizes: nothing clipped, overlapping or out of line. With KESTRUNE_SCREENSHOTS set to a
// folder, each case is also saved there as a picture to look at.

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/main_window.h"
#include "kestrune/ui/pages/library_page.h"
#include "ui/support.h"

#include "support/demo_home.h"
#include "support/home_fixtures.h"
#include "support/online_fixtures.h"
#include "support/service_home.h"
#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

namespace test_main_window_look {

using namespace kestrune::ui;
using nlohmann::json;
using testing_support::FakeGpu;
using testing_support::FakeSysfs;
using kestrune::system::gpu_detect::Vendor;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The machine of each accent: one card of that vendor (none for the neutral accent).
std::optional<FakeGpu> card_of(Vendor vendor) {
    if (vendor == Vendor::amd) {
        return FakeGpu{.card = "card0", .slot = "0000:03:00.0", .vendor = "0x1002", .device = "0x744c", .driver = "amdgpu",
                       .boot_vga = true, .product_name = "AMD Radeon RX 7900 XTX"};
    }
    if (vendor == Vendor::nvidia) {
        return FakeGpu{.card = "card0", .slot = "0000:01:00.0", .vendor = "0x10de", .device = "0x2786", .driver = "nvidia",
                       .boot_vga = true};
    }
    if (vendor == Vendor::intel) {
        return FakeGpu{.card = "card0", .slot = "0000:03:00.0", .vendor = "0x8086", .device = "0x56a0", .driver = "i915",
                       .boot_vga = true};
    }
    // A vendor without a branch above gets no card, so machine_of leaves the fake system folder
    // empty of GPUs, and the test still requires the service to report that same vendor.
    return std::nullopt;
}

// The widgets a bar lays out in a row, left to right, and whether any is clipped, overlaps
// its neighbour or sits outside the bar.
QString row_problems(QWidget* bar) {
    // Spacers and nested layouts have no widget, and hidden widgets take no room, so neither is
    // collected. The rest keep layout order, which the overlap check below takes as left to right.
    QList<QWidget*> items;
    QLayout* lay = bar->layout();
    for (int i = 0; i < lay->count(); ++i) {
        if (QWidget* widget = lay->itemAt(i)->widget(); widget && widget->isVisible()) items << widget;
    }
    QStringList problems;
    const auto name = [](QWidget* widget) {
        if (auto* button = qobject_cast<QPushButton*>(widget)) return button->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().isEmpty() ? QStringLiteral("picture") : label->text();
        return widget->objectName();
    };
    for (int i = 0; i < items.size(); ++i) {
        QWidget* widget = items[i];
        const QRect box = widget->geometry();
        // Both rectangles are in the bar's own coordinates, since the laid out widgets are its
        // children.
        if (!bar->rect().contains(box)) problems << name(widget) + " leaves the bar";
        const auto* label = qobject_cast<QLabel*>(widget);
        // A wrapping label may be narrower than its size hint and grow in height instead, so it is
        // excused from the width and centre checks but not from the others.
        const bool wraps = label && label->wordWrap();
        if (!wraps && box.width() < widget->sizeHint().width()) problems << name(widget) + " is squeezed";
        if (box.height() < widget->minimumSizeHint().height()) problems << name(widget) + " is cut off";
        // Two pixels of slack absorb the rounding of QRect::center(): a bar 48 pixels high has its
        // centre at 23, so centres from 21 to 25 pass.
        if (!wraps && std::abs(box.center().y() - bar->rect().center().y()) > 2) problems << name(widget) + " is out of line";
        // QRect::right() is the last column inside the box, so neighbours may touch: a box at 0
        // that is 100 wide ends at 99, and the next one may start at 100 but not at 99.
        if (i > 0 && items[i - 1]->geometry().right() >= box.left()) problems << name(widget) + " overlaps " + name(items[i - 1]);
    }
    // An empty result means the row is in order; otherwise the text lists each problem and is
    // shown as the failure message.
    return problems.join(QStringLiteral("; "));
}

// The demo home, its environment and the update server are set up once for the whole run. Each
// data row then borrows its vendor's machine and opens a window of its own on it.
class TestMainWindowLook : public QObject {
    Q_OBJECT

    // A made-up machine with one card of a vendor, and the service on the demo home for it:
    // built once per vendor and shared by that vendor's window sizes.
    struct VendorMachine {
        // The order of these fields matters: sysfs is built from the path of sys, and destruction
        // runs backwards, so the service goes before the folders it was given.
        TempDir sys;
        FakeSysfs sysfs{sys.path()};
        std::unique_ptr<testing_support::Service> service;
    };

    testing_support::DemoHome demo_;
    std::unique_ptr<testing_support::DemoEnvironment> env_;
    std::map<Vendor, std::unique_ptr<VendorMachine>> machines_;
    // Kept as a member so that the setting outlives initTestCase and covers the update check of
    // each row.
    std::unique_ptr<testing_support::ScopedEnv> trust_;
    std::unique_ptr<testing_support::LocalServer> server_;

private Q_SLOTS:
    void initTestCase() {
        // Each row closes the only window it opened, which would otherwise tell the application to
        // quit between rows.
        QApplication::setQuitOnLastWindowClosed(false);
        demo_ = testing_support::shared_demo_home();
        env_ = std::make_unique<testing_support::DemoEnvironment>(demo_);
        trust_ = std::make_unique<testing_support::ScopedEnv>("SSL_CERT_FILE", testing_support::test_certificates().ca.c_str());
        server_ = std::make_unique<testing_support::LocalServer>();
        // The version offered has to count as newer than the running one, or the update bar that
        // the test waits for would not appear.
        server_->set_routes(json::array({testing_support::route(
            "/version.json", json{{"version", "1.2.0"}, {"released", "2025-03-01"}, {"notes", {"Faster library"}}}.dump())}));
    }

    // Qt Test does not run this as a test although it stands among the slots, because it takes a
    // parameter and returns a value.
    VendorMachine& machine_of(Vendor vendor) {
        // Indexing the map adds an empty pointer for a vendor not seen before, so the check below
        // is true only on first use.
        auto& machine = machines_[vendor];
        if (!machine) {
            machine = std::make_unique<VendorMachine>();
            // The card is written before the service is built, so it is already there whenever the
            // service looks for one.
            if (const auto card = card_of(vendor)) machine->sysfs.add_gpu(*card);
            machine->service = std::make_unique<testing_support::Service>(
                demo_.data_dir, testing_support::quiet_environment(machine->sysfs.drm()));
        }
        return *machine;
    }

    void cleanupTestCase() {
        kit::theme::set_vendor(Vendor::unknown);
        // Taken down in reverse order of creation: the services first, then the server, then the
        // environment they ran in.
        machines_.clear();
        server_.reset();
        env_.reset();
    }

    // Qt Test pairs this table with the test by its _data suffix. Each vendor gets three rows
    // whose names end like -1280x800, so a failure names its case.
    void bars_in_every_accent_and_size_data() {
        QTest::addColumn<Vendor>("vendor");
        QTest::addColumn<QSize>("size");
        for (const Vendor vendor : kestrune::system::gpu_detect::VENDORS) {
            const std::string name(kestrune::system::gpu_detect::vendor_text(vendor));
            for (const QSize size : {QSize(1280, 800), QSize(1920, 1080), QSize(1000, 660)}) {
                QTest::addRow("%s-%dx%d", name.c_str(), size.width(), size.height()) << vendor << size;
            }
        }
    }

    void bars_in_every_accent_and_size() {
        QFETCH(Vendor, vendor);
        QFETCH(QSize, size);
        VendorMachine& machine = machine_of(vendor);
        testing_support::Service& service = *machine.service;
        const TempDir& sys = machine.sys;
        // Proves that detection through the fake files gives the row's vendor; otherwise the
        // window would be checked in the wrong accent.
        QCOMPARE(service.machine()->gpu.vendor, vendor);
        kit::theme::set_vendor(service.machine()->gpu.vendor);

        WindowSetup setup;
        setup.version_url = server_->url("/version.json");
        // The paths lie inside the machine's temporary folder and the lookup finds nothing, which
        // keeps readings of the real computer out of the window.
        setup.monitor.emplace(service.machine()->gpu.vendor, "", (sys / "nosys").string(), (sys / "noproc").string(),
                              [](std::string_view) { return std::optional<fs::path>(); });
        MainWindow window(service, setup);
        // The demo home has every picture on disk: nothing is looked up online.
        window.findChild<pages::LibraryPage*>()->set_art_downloads(false);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Taken before the update check so that the comparison further down shows the check left
        // the status text alone.
        const QString first_status = window.statusBar()->currentMessage();
        window.check_for_updates(false);
        auto* update_bar = window.findChild<QFrame*>(QStringLiteral("updatebar"));
        KESTRUNE_TRY_VERIFY(update_bar->isVisible(), 10000);
        // The bar's appearance lays the window out again: let those layout requests run.
        QTest::qWait(10);
        // Bars that need more room than the window has can make Qt enlarge it, so an unchanged
        // size shows that they fit.
        QCOMPARE(window.size(), size);

        auto* top_bar = window.findChild<QFrame*>(QStringLiteral("topbar"));
        const QString top = row_problems(top_bar);
        QVERIFY2(top.isEmpty(), qPrintable(top));
        const QString update = row_problems(update_bar);
        QVERIFY2(update.isEmpty(), qPrintable(update));
        QCOMPARE(top_bar->width(), size.width());
        QCOMPARE(update_bar->width(), size.width());
        QVERIFY(top_bar->geometry().bottom() < update_bar->geometry().top());

        QStatusBar* status = window.statusBar();
        QCOMPARE(status->currentMessage(), first_status);
        QVERIFY(first_status.startsWith(QStringLiteral("29 games from Steam, Heroic, Lutris")));
        // In a status bar 1000 pixels wide the text must measure less than 980, so a message that
        // would be cut short fails here.
        QVERIFY(status->fontMetrics().horizontalAdvance(first_status) < status->width() - 20);
        // The last pixel row counts from zero: in a window 800 high the status bar must end at
        // 799.
        QCOMPARE(status->geometry().bottom(), window.height() - 1);

        // A failed check returns from the function earlier, so only cases that passed leave a
        // picture.
        if (const QByteArray folder = qgetenv("KESTRUNE_SCREENSHOTS"); !folder.isEmpty()) {
            fs::create_directories(folder.toStdString());
            const QString file = QStringLiteral("%1/window-%2-%3x%4.png")
                                     .arg(QString::fromLocal8Bit(folder),
                                          QString::fromStdString(std::string(kestrune::system::gpu_detect::vendor_text(vendor))))
                                     .arg(size.width())
                                     .arg(size.height());
            QVERIFY(window.grab().save(file));
        }
        window.close();
    }
};

KESTRUNE_QTEST(TestMainWindowLook)

}  // namespace test_main_window_look

#include "test_main_window_look.moc"
