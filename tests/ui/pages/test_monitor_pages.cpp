/*
 * Drives the performance and tuning pages with monitor snapshots and checks the text and sparkline
 * points their widgets end up with. Some snapshots come from a real Monitor reading a fake sysfs
 * tree, a fake /proc or a scripted nvidia-smi; the edge cases fill a Snapshot by hand. The LACT
 * tests put small scripts in a temporary folder and make it the whole PATH, so the scripts present
 * decide what the tuning page's card offers. PATH has to be set before the page is built, because
 * the card's first state is read right after construction.
 */
#include "kestrune/service/machine.h"
#include "kestrune/system/monitor.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/performance_page.h"
#include "kestrune/ui/pages/tuning_page.h"
#include "ui/support.h"

#include "support/sysfs_fixtures.h"
#include "support/temp_dir.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace test_monitor_pages {

using namespace kestrune::ui;
using namespace testing_support;
using kestrune::system::monitor::Snapshot;
using pages::PerformancePage;
using pages::TuningPage;
using kestrune::system::gpu_detect::Vendor;

// Only the GPU name and vendor are filled in; the rest of the Machine keeps its defaults. The
// pages get it as pointer to const, so they cannot change it.
std::shared_ptr<const kestrune::service::Machine> machine_named(const std::string& name, Vendor vendor) {
    auto machine = std::make_shared<kestrune::service::Machine>();
    machine->gpu.name = name;
    machine->gpu.vendor = vendor;
    return machine;
}

// What one tile shows: value, sub-text and the newest sparkline point.
struct Shown {
    QString value;
    QString sub;
    // Empty when the newest snapshot had no reading to plot, which is different from a plotted 0.
    std::optional<double> point;
};

// The key must be one the page has, since the tile is not checked for null. Call this after
// on_snapshot, because back() needs at least one entry in the sparkline history.
Shown tile_of(const PerformancePage& page, const QString& key) {
    const kit::graphics::StatTile* tile = page.tile(key);
    return {tile->value->text(), tile->sub->text(), tile->spark->history().back()};
}

// The fixed order power, clock, temp, fan is what the expected lists below rely on, as they are
// compared position by position.
QStringList right_now(const TuningPage& page) {
    QStringList texts;
    for (const char* key : {"power", "clock", "temp", "fan"}) texts << page.reading(key)->text();
    return texts;
}

// A fake /proc whose second sample reads 25 % CPU, 3500 MHz and 8 of 32 GB in use.
struct Proc {
    // Declared before proc because proc's initializer builds its path from it; members are set up
    // in declaration order and torn down in reverse.
    TempDir temp;
    FakeProcfs proc{temp / "proc"};
    Proc() {
        // These are the baseline counters: 1000 ticks in total, 800 of them idle. Memory is in kB,
        // so 33554432 is 32 GB with 24 GB still available, which leaves 8 GB or 25 % in use. The
        // two core clocks average to 3500 MHz.
        proc.set_stat({100, 0, 100, 800});
        proc.set_cpuinfo({3000, 4000});
        proc.set_meminfo(33554432, 25165824);
    }
    // The total grows from 1000 to 1800 and idle from 800 to 1400, so 200 of the 800 new ticks
    // were busy: 25 %. Clocks and memory stay as they were.
    void tick() { proc.set_stat({200, 0, 200, 1400}); }
};

// Remembers the web pages the desktop was asked to open.
class Browser : public QObject {
    Q_OBJECT
public:
    // Qt finds the handler by its name as a string, so open has to remain a slot with exactly this
    // name. Only https links are caught.
    Browser() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // URL handlers are registered for the whole process, so this one is removed again for the
    // tests that follow.
    ~Browser() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// The LACT card as it is laid out now (widgets it replaced may still wait for deletion).
struct LactCard {
    QString chip;
    QString text;
    QStringList buttons;
};

// Flushes pending deleteLater calls first; otherwise findChildren would also return the labels and
// buttons of the previous state, and the button list would hold both sets.
LactCard lact_card(const TuningPage& page) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LactCard card;
    for (const QLabel* label : page.lact_card()->findChildren<QLabel*>()) {
        // The labels are told apart by object name alone: "muted" is the explanation and an
        // unnamed label is the chip. Labels with another name are passed over, and if several
        // match, the last one wins.
        if (label->objectName() == u"muted") card.text = label->text();
        if (label->objectName().isEmpty()) card.chip = label->text();
    }
    for (const QPushButton* button : page.lact_card()->findChildren<QPushButton*>()) card.buttons << button->text();
    return card;
}

// Returns the first button whose caption matches exactly, arrow and double space included, or
// nullptr. It does not flush deferred deletions as lact_card does, so after a click that rebuilds
// the card, call lact_card before looking up the next button.
QPushButton* button_named(const TuningPage& page, const QString& text) {
    for (QPushButton* button : page.lact_card()->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

class TestMonitorPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so dialogs recorded in one
    // cannot be counted in the next.
    void init() { dialogs::reset(); }

    // No snapshot is delivered here: until the first one arrives each tile shows a dash, and the
    // note stays empty instead of complaining about missing readings.
    void performance_heading_names_the_card() {
        PerformancePage page(machine_named("AMD Radeon RX 7900 XTX", Vendor::amd));
        const auto labels = page.findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text() == QStringLiteral("AMD Radeon RX 7900 XTX — live, updated every second.");
        }));
        QStringList titles;
        for (const char* key : {"gpu_usage", "gpu_temp", "gpu_power", "gpu_clock", "vram", "fan", "cpu_usage", "cpu_temp", "ram"}) {
            titles << page.tile(key)->title->text();
            QCOMPARE(page.tile(key)->value->text(), QStringLiteral("—"));
        }
        QCOMPARE(titles, (QStringList{"GPU UTILIZATION", "GPU TEMPERATURE", "GPU POWER", "GPU CLOCK", "VRAM", "GPU FAN",
                                      "CPU UTILIZATION", "CPU TEMPERATURE", "SYSTEM MEMORY"}));
        QVERIFY(page.note()->text().isEmpty());
    }

    // Readings taken by the real monitor from a fake Radeon RX 7900 XTX and a fake /proc.
    void an_amd_card_read_from_sysfs() {
        TempDir sys;
        const FakeSysfs sysfs = amd_apu_with_card(sys / "sys");
        Proc proc;
        kestrune::system::monitor::Monitor monitor(Vendor::amd, "AMD Radeon RX 7900 XTX", sysfs.root().string(), proc.proc.root.string(),
                                           no_programs());
        PerformancePage performance(machine_named("AMD Radeon RX 7900 XTX", Vendor::amd));
        TuningPage tuning(machine_named("AMD Radeon RX 7900 XTX", Vendor::amd), {});
        performance.on_snapshot(monitor.sample());
        QCOMPARE(performance.tile("cpu_usage")->value->text(), QStringLiteral("—"));  // needs two samples
        // CPU load is the difference between two samples, so the counters have to move between
        // them. Without this step there would be no elapsed ticks to divide by.
        proc.tick();
        // Both pages get the same snapshot, so their readings can be compared with one set of
        // numbers; another sample without a tick in between would have no CPU difference to
        // measure.
        const Snapshot snapshot = monitor.sample();
        performance.on_snapshot(snapshot);
        tuning.on_snapshot(snapshot);

        // Text is rounded while the point keeps the raw number: 48.75 shows as 49 °C but is
        // plotted as 48.75. VRAM is plotted as a percentage of the total, 8192 of 24560 being
        // about 33.4, and 24560 / 1024 = 23.98 is shown as 24 GB.
        const std::pair<const char*, Shown> expected[] = {
            {"gpu_usage", {"97%", "", 97}},
            {"gpu_temp", {"61 °C", "Hotspot 78 °C", 61}},
            {"gpu_power", {"312 W", "Limit 339 W", 312}},
            {"gpu_clock", {"2482 MHz", "Memory 1249 MHz", 2482}},
            {"vram", {"8.0 GB", "of 24 GB", 8192.0 / 24560 * 100}},
            {"fan", {"50%", "1650 RPM", 50}},
            {"cpu_usage", {"25%", "3500 MHz average", 25}},
            {"cpu_temp", {"49 °C", "", 48.75}},
            {"ram", {"8.0 GB", "of 32 GB", 25}},
        };
        for (const auto& [key, want] : expected) {
            const Shown shown = tile_of(performance, key);
            QCOMPARE(shown.value, want.value);
            QCOMPARE(shown.sub, want.sub);
            // Checks that there is a point before dereferencing it. qFuzzyCompare is relative and
            // unsuited to comparing with 0, which is fine here since no expected point is 0. The
            // key names the tile in a failure message.
            QVERIFY2(shown.point && qFuzzyCompare(*shown.point, *want.point), key);
        }
        QVERIFY(performance.note()->text().isEmpty());
        QCOMPARE(right_now(tuning), (QStringList{"312 W  /  339 W limit", "2482 MHz", "61 °C", "50%"}));
    }

    void an_nvidia_card_read_through_nvidia_smi() {
        TempDir bin;
        // The script prints one CSV line whatever its arguments are. As the checks below show, the
        // third field is the temperature, then come power, power limit and GPU clock; memory used
        // and total stand just before the fan, which is reported as [N/A].
        write_script(bin.path(), "nvidia-smi",
                     "echo 'NVIDIA GeForce RTX 4080, 45, 58, 120.4, 320.0, 2505, 11201, 6144, 16376, [N/A]'");
        Proc proc;
        // The sysfs path does not exist, so the GPU values checked below can only have come from
        // the script.
        kestrune::system::monitor::Monitor monitor(Vendor::nvidia, "NVIDIA GPU", "/nonexistent/sys", proc.proc.root.string(),
                                           lookup_in(bin.path()));
        PerformancePage performance(machine_named("NVIDIA GeForce RTX 4080", Vendor::nvidia));
        TuningPage tuning(machine_named("NVIDIA GeForce RTX 4080", Vendor::nvidia), {});
        // One sample is enough because the GPU values checked here are momentary readings, not
        // differences between two samples.
        const Snapshot snapshot = monitor.sample();
        performance.on_snapshot(snapshot);
        tuning.on_snapshot(snapshot);
        QCOMPARE(tile_of(performance, "gpu_power").value, QStringLiteral("120 W"));
        QCOMPARE(tile_of(performance, "gpu_power").sub, QStringLiteral("Limit 320 W"));
        QCOMPARE(tile_of(performance, "gpu_temp").sub, QString());  // no hotspot on NVIDIA
        // 6144 / 1024 is 6.0 GB in use, and 16376 / 1024 = 15.99 is shown as 16 GB.
        QCOMPARE(tile_of(performance, "vram").value, QStringLiteral("6.0 GB"));
        QCOMPARE(tile_of(performance, "vram").sub, QStringLiteral("of 16 GB"));
        QCOMPARE(tile_of(performance, "fan").value, QStringLiteral("—"));
        // A fan that reports [N/A] leaves a gap in the sparkline; plotting 0 would look like a fan
        // standing still.
        QVERIFY(!tile_of(performance, "fan").point);
        QVERIFY(performance.note()->text().isEmpty());
        QCOMPARE(right_now(tuning), (QStringList{"120 W  /  320 W limit", "2505 MHz", "58 °C", "—"}));

        // Without nvidia-smi the monitor says why, and the page passes it on.
        kestrune::system::monitor::Monitor blind(Vendor::nvidia, "NVIDIA GPU", "/nonexistent/sys", proc.proc.root.string(), no_programs());
        // The page still shows the readings from above, so this also checks that a snapshot
        // without them puts the dash back and does not leave old values standing.
        performance.on_snapshot(blind.sample());
        QCOMPARE(performance.note()->text(), QStringLiteral("Some readings are unavailable: nvidia-smi not found"));
        QCOMPARE(tile_of(performance, "gpu_usage").value, QStringLiteral("—"));
    }

    void edge_cases_data() {
        // The columns are filled by position, so the values streamed into each row below must
        // follow this order.
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<bool>("point");
        QTest::addColumn<QString>("note");

        // This note is expected when a snapshot has neither a GPU reading nor an error. Rows about
        // something else therefore set at least one GPU value to keep the note empty.
        const QString no_stats = QStringLiteral("Your graphics driver doesn't report live GPU stats — values show as '—'.");
        Snapshot empty;
        for (const char* key : {"gpu_usage", "gpu_temp", "gpu_power", "gpu_clock", "vram", "fan"}) {
            // VRAM is the exception among the empty tiles: its sub-text keeps the total's place as
            // "of —", while the others have no sub-text at all.
            QTest::addRow("no GPU readings: %s", key) << empty << key << "—" << (QString(key) == "vram" ? "of —" : "") << false
                                                      << no_stats;
        }
        Snapshot failed;
        // There are no GPU readings here either, so both notes would apply; the errors are shown,
        // joined with a semicolon.
        failed.errors = {"nvidia-smi timed out", "gpu: bad line"};
        QTest::newRow("errors win over the driver note")
            << failed << "gpu_usage" << "—" << "" << false
            << "Some readings are unavailable: nvidia-smi timed out; gpu: bad line";

        Snapshot rpm_only;
        // With no percentage the RPM moves up from the sub-text to the value, and the sub-text
        // stays empty so that the speed is not shown twice.
        rpm_only.gpu_usage = 10;
        rpm_only.fan_rpm = 1200;
        QTest::newRow("fan speed without a percentage") << rpm_only << "fan" << "1200 RPM" << "" << true << "";

        Snapshot no_limit;
        no_limit.gpu_temp = 50;
        // 150.6 is rounded to 151 W, and the cap of 0 leaves the sub-text empty where "Limit 0 W"
        // would otherwise stand.
        no_limit.gpu_power = 150.6;
        no_limit.gpu_power_cap = 0;
        QTest::newRow("a power limit of 0 is no limit") << no_limit << "gpu_power" << "151 W" << "" << true << "";

        Snapshot vram_zero;
        vram_zero.gpu_usage = 1;
        // A used amount of 0 gives a dash and no point, although the total is still shown: 8192 /
        // 1024 = 8 GB.
        vram_zero.vram_used = 0;
        vram_zero.vram_total = 8192;
        QTest::newRow("no VRAM in use counts as absent") << vram_zero << "vram" << "—" << "of 8 GB" << false << "";

        // One snapshot serves two rows. Each zero clock would only have filled a sub-text, so the
        // main values 800 MHz and 12% (from 12.4) are unaffected.
        Snapshot clocks;
        clocks.gpu_usage = 1;
        clocks.gpu_clock = 800;
        clocks.mem_clock = 0;
        clocks.cpu_usage = 12.4;
        clocks.cpu_clock = 0;
        QTest::newRow("a memory clock of 0 is left out") << clocks << "gpu_clock" << "800 MHz" << "" << true << "";
        QTest::newRow("a CPU clock of 0 is left out") << clocks << "cpu_usage" << "12%" << "" << true << "";

        Snapshot memory;
        // The temperature is there only to keep the driver note away; the row itself is about a
        // RAM total of 16384, or 16 GB, without a used amount.
        memory.gpu_temp = 40;
        memory.ram_total = 16384;
        QTest::newRow("memory without the amount in use") << memory << "ram" << "—" << "of 16 GB" << false << "";
    }

    void edge_cases() {
        QFETCH(Snapshot, snapshot);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, sub);
        QFETCH(bool, point);
        QFETCH(QString, note);
        // Each row gets its own page, so the newest sparkline entry can only come from this row's
        // snapshot.
        PerformancePage page(machine_named("GPU", Vendor::amd));
        page.on_snapshot(snapshot);
        const Shown shown = tile_of(page, key);
        QCOMPARE(shown.value, value);
        QCOMPARE(shown.sub, sub);
        QCOMPARE(shown.point.has_value(), point);
        QCOMPARE(page.note()->text(), note);
    }

    void tuning_rows_say_what_is_missing() {
        TuningPage page(machine_named("GPU", Vendor::amd), {});
        QCOMPARE(right_now(page), (QStringList{"—", "—", "—", "—"}));
        Snapshot snapshot;
        // A limit of 0 drops the whole "/ limit" part, and the fan row falls back to RPM when
        // there is no percentage.
        snapshot.gpu_power = 150;
        snapshot.gpu_power_cap = 0;
        snapshot.fan_rpm = 1200;
        page.on_snapshot(snapshot);
        QCOMPARE(right_now(page), (QStringList{"150 W", "—", "—", "1200 RPM"}));
        // The opposite case: a limit without a power reading keeps the limit and puts the dash in
        // front of it.
        snapshot.gpu_power.reset();
        snapshot.gpu_power_cap = 200;
        page.on_snapshot(snapshot);
        QCOMPARE(page.reading("power")->text(), QStringLiteral("—  /  200 W limit"));
    }

    void lact_states_data() {
        QTest::addColumn<QStringList>("programs");  // on PATH, each exiting 0
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QStringList>("buttons");
        // systemctl is present and succeeds here, which shows that a missing lact decides the
        // state whatever the service check would say.
        QTest::newRow("not installed") << QStringList{"systemctl"} << "Not installed"
                                       << QStringList{"Get LACT  ↗", "Check again"};
        // Without systemctl on PATH the service cannot be confirmed, so it counts as not running.
        QTest::newRow("service not running") << QStringList{"lact"} << "Needs setup"
                                             << QStringList{"Open LACT setup guide  ↗", "Check again"};
        QTest::newRow("native and running") << QStringList{"lact", "systemctl"} << "Ready" << QStringList{"Open LACT"};
        // The Flatpak brings its own service.
        QTest::newRow("flatpak") << QStringList{"flatpak"} << "Ready" << QStringList{"Open LACT"};
    }

    void lact_states() {
        QFETCH(QStringList, programs);
        QFETCH(QString, chip);
        QFETCH(QStringList, buttons);
        TempDir bin;
        for (const QString& program : programs) write_script(bin.path(), program.toStdString(), "exit 0");
        // Replaces PATH instead of extending it, so a lact, flatpak or systemctl installed on the
        // machine running the tests cannot change the result. It must come before the page, whose
        // card is checked without any click.
        const ScopedEnv path("PATH", bin.path().c_str());
        TuningPage page(machine_named("GPU", Vendor::amd), {});
        const LactCard card = lact_card(page);
        QCOMPARE(card.chip, chip);
        QCOMPARE(card.buttons, buttons);
        // Keyed by chip, so the native and Flatpak rows share the "Ready" text. The chip has been
        // compared by now, so at() is reached only with one of these three keys.
        const std::map<QString, QString> texts = {
            {"Not installed", "LACT isn't installed. Its website explains how to install it on your system."},
            {"Needs setup", "LACT is installed, but its background service isn't running yet. The LACT website shows the "
                            "one command that turns it on."},
            {"Ready", "Open LACT to change fans, power limit and clocks. Its settings survive reboots."}};
        QCOMPARE(card.text, texts.at(chip));
    }

    void check_again_sees_a_new_install() {
        TempDir bin;
        // The folder starts out empty, so the page begins as "Not installed"; scripts added later
        // are found through the same PATH.
        const ScopedEnv path("PATH", bin.path().c_str());
        Browser browser;
        TuningPage page(machine_named("GPU", Vendor::amd), {});
        QTest::mouseClick(button_named(page, "Get LACT  ↗"), Qt::LeftButton);
        QCOMPARE(browser.opened, (QList<QUrl>{QUrl("https://github.com/ilya-zlobintsev/LACT")}));

        QTest::mouseClick(button_named(page, "Check again"), Qt::LeftButton);
        // Checking again with nothing changed has to keep the state. Reading the card here also
        // clears replaced buttons before the next lookup by caption.
        QCOMPARE(lact_card(page).chip, QStringLiteral("Not installed"));
        // Only lact is added, not systemctl, so the card moves to "Needs setup" and not straight
        // to "Ready".
        write_script(bin.path(), "lact", "exit 0");
        QTest::mouseClick(button_named(page, "Check again"), Qt::LeftButton);
        const LactCard card = lact_card(page);
        QCOMPARE(card.chip, QStringLiteral("Needs setup"));
        QCOMPARE(card.buttons, (QStringList{"Open LACT setup guide  ↗", "Check again"}));
        QTest::mouseClick(button_named(page, "Open LACT setup guide  ↗"), Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 2);
        // The setup guide button leads to the same address as the install button.
        QCOMPARE(browser.opened.last(), browser.opened.first());
    }

    void open_lact_starts_its_window() {
        TempDir bin;
        const fs::path log = bin / "lact.log";
        // Appends its arguments to the log, so the file shows both how often lact was started and
        // with which arguments.
        write_script(bin.path(), "lact", "echo \"$@\" >> '" + log.string() + "'");
        write_script(bin.path(), "systemctl", "exit 0");
        const ScopedEnv path("PATH", bin.path().c_str());
        QStringList statuses;
        TuningPage page(machine_named("GPU", Vendor::amd), [&statuses](const QString& text) { statuses << text; });
        QTest::mouseClick(button_named(page, "Open LACT"), Qt::LeftButton);
        QCOMPARE(statuses, QStringList{"Opening LACT…"});
        // The status appears during the click, but the program runs on its own, so the log has to
        // be waited for. A single "gui" line means one start.
        QTRY_COMPARE(QString::fromStdString(read_file(log)), QStringLiteral("gui\n"));
        QVERIFY(dialogs::take_shown().empty());

        // LACT went away after the card was built.
        fs::remove(bin / "lact");
        // The card is not checked again before the click, so the button is still there and the
        // failure has to be noticed while starting the program.
        QTest::mouseClick(button_named(page, "Open LACT"), Qt::LeftButton);
        const auto shown = dialogs::take_shown();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(shown[0].title, QStringLiteral("Could not open LACT"));
        QCOMPARE(shown[0].text, QStringLiteral("LACT could not be started because lact was not found."));
        // The failed attempt adds no "Opening LACT…" message, and the card stays "Ready", since
        // only "Check again" is shown here to look anew.
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(lact_card(page).chip, QStringLiteral("Ready"));
    }
};

KESTRUNE_QTEST(TestMonitorPages)

}  // namespace test_monitor_pages

#include "test_monitor_pages.moc"
