/*
 * Shows live readings as a grid of tiles and fills them from monitor snapshots. The constructor
 * builds one tile for each entry of TILES and files it in tiles_ under the entry's key.
 * on_snapshot() then works out the raw number, the text and the small line of each reading and
 * hands them over through show_reading(). The keys in the table and the keys in on_snapshot() must
 * therefore match. The note below the grid says why readings are absent.
 */
#include "kestrune/ui/pages/performance_page.h"

#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace kestrune::ui::pages {

namespace {

// `key` ties a tile to its reading in on_snapshot(). The fan has no fixed top because its tile
// shows either percent or RPM, and one limit would not fit both.
struct TileSpec {
    const char* key;
    const char* title;
    const char* series;  // the metric colour
    std::optional<double> top;  // a fixed top of the sparkline's scale
};

// Filled row by row, three to a row.
const TileSpec TILES[] = {
    {"gpu_usage", "GPU utilization", "gpu", 100},  {"gpu_temp", "GPU temperature", "temp", 110},
    {"gpu_power", "GPU power", "power", {}},       {"gpu_clock", "GPU clock", "gpu", {}},
    {"vram", "VRAM", "mem", 100},                  {"fan", "GPU fan", "cpu", {}},
    {"cpu_usage", "CPU utilization", "cpu", 100},  {"cpu_temp", "CPU temperature", "temp", 110},
    {"ram", "System memory", "mem", 100},
};
constexpr int COLUMNS = 3;

// Rounds to the nearest whole number: 61.7 becomes "62".
QString whole(double value) { return QString::number(value, 'f', 0); }

// A present, non-zero reading: the monitor reports 0 for a limit or a clock it does not know.
bool known(std::optional<double> value) { return value && *value != 0; }

// How full a memory is, in percent; absent unless both amounts are known and not 0.
std::optional<double> percent_used(std::optional<double> used, std::optional<double> total) {
    // The check of the total also keeps the division away from zero. 6144 of 8192 MiB gives 75.
    if (!known(used) || !known(total)) return std::nullopt;
    return *used / *total * 100;
}

// Memory amounts arrive in MiB and show in GB.
QString gigabytes(double mib, int decimals) { return QString::number(mib / 1024, 'f', decimals) + QStringLiteral(" GB"); }

QString amount_of(std::optional<double> total) {
    return QStringLiteral("of ") + (total ? gigabytes(*total, 0) : QStringLiteral("—"));
}

}  // namespace

// The unit is joined on as it is, so a caller that wants a gap brings the space: u" W" gives "120
// W", u"%" gives "45%".
QString reading_text(std::optional<double> value, QStringView unit) {
    return value ? whole(*value) + unit.toString() : QStringLiteral("—");
}

PerformancePage::PerformancePage(std::shared_ptr<const service::Machine> machine, QWidget* parent)
    : QWidget(parent), machine_(std::move(machine)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto page = kit::widgets::page_scroller(1200);
    outer->addWidget(page.area);

    page.lay->addWidget(kit::widgets::label(QStringLiteral("Performance"), QStringLiteral("h1")));
    // Reads machine_ and not the parameter, which was moved from above and is empty by now.
    page.lay->addWidget(kit::widgets::label(
        QString::fromStdString(machine_->gpu.name) + QStringLiteral(" — live, updated every second."), QStringLiteral("muted")));

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    int index = 0;
    for (const TileSpec& spec : TILES) {
        const QColor colour(kit::theme::metric_colour(QString::fromLatin1(spec.series)));
        auto* tile = new kit::graphics::StatTile(QString::fromLatin1(spec.title), colour, spec.top);
        tiles_[QString::fromLatin1(spec.key)] = tile;
        // The fan has index 5 and lands in row 1, column 2.
        grid->addWidget(tile, index / COLUMNS, index % COLUMNS);
        ++index;
    }
    page.lay->addLayout(grid);

    note_ = kit::widgets::label({}, QStringLiteral("dim"), true);
    page.lay->addWidget(note_);
    page.lay->addStretch(1);
}

// Uses find() and not [], which would add an empty entry for an unknown key.
kit::graphics::StatTile* PerformancePage::tile(const QString& key) const {
    const auto found = tiles_.find(key);
    return found == tiles_.end() ? nullptr : found->second;
}

// at() throws std::out_of_range for a key that TILES does not have, so a new reading needs its
// tile there first.
void PerformancePage::show_reading(const QString& key, std::optional<double> raw, const QString& text, const QString& sub) {
    tiles_.at(key)->update_value(raw, text, sub);
}

void PerformancePage::on_snapshot(const kestrune::system::monitor::Snapshot& s) {
    const QString celsius = QStringLiteral(" °C");
    const QString mhz = QStringLiteral(" MHz");

    show_reading(QStringLiteral("gpu_usage"), s.gpu_usage, reading_text(s.gpu_usage, u"%"));
    show_reading(QStringLiteral("gpu_temp"), s.gpu_temp, reading_text(s.gpu_temp, celsius),
                 s.gpu_hotspot ? QStringLiteral("Hotspot ") + reading_text(s.gpu_hotspot, celsius) : QString());
    // The power limit and the memory clock go through known(), so a reported 0 leaves the small
    // line empty instead of reading "Limit 0 W".
    show_reading(QStringLiteral("gpu_power"), s.gpu_power, reading_text(s.gpu_power, u" W"),
                 known(s.gpu_power_cap) ? QStringLiteral("Limit ") + reading_text(s.gpu_power_cap, u" W") : QString());
    show_reading(QStringLiteral("gpu_clock"), s.gpu_clock, reading_text(s.gpu_clock, mhz),
                 known(s.mem_clock) ? QStringLiteral("Memory ") + reading_text(s.mem_clock, mhz) : QString());

    // The tile gets the percentage as its number but shows the amount as text: 6144 of 8192 MiB is
    // passed as 75, "6.0 GB" and "of 8 GB".
    const auto vram = percent_used(s.vram_used, s.vram_total);
    show_reading(QStringLiteral("vram"), vram, s.vram_used ? gigabytes(*s.vram_used, 1) : QString(), amount_of(s.vram_total));

    // The percentage is preferred, with the RPM as the small line. Without it the RPM becomes the
    // main value, which reads "—" when that is absent too.
    if (s.fan_percent) {
        show_reading(QStringLiteral("fan"), s.fan_percent, reading_text(s.fan_percent, u"%"),
                     s.fan_rpm ? reading_text(s.fan_rpm, u" RPM") : QString());
    } else {
        show_reading(QStringLiteral("fan"), s.fan_rpm, reading_text(s.fan_rpm, u" RPM"));
    }

    show_reading(QStringLiteral("cpu_usage"), s.cpu_usage, reading_text(s.cpu_usage, u"%"),
                 known(s.cpu_clock) ? reading_text(s.cpu_clock, mhz) + QStringLiteral(" average") : QString());
    show_reading(QStringLiteral("cpu_temp"), s.cpu_temp, reading_text(s.cpu_temp, celsius));

    const auto ram = percent_used(s.ram_used, s.ram_total);
    show_reading(QStringLiteral("ram"), ram, s.ram_used ? gigabytes(*s.ram_used, 1) : QString(), amount_of(s.ram_total));

    // Errors named by the monitor come before the general hint about the driver, which needs both
    // GPU usage and GPU temperature to be absent.
    if (!s.errors.empty()) {
        QStringList errors;
        for (const auto& error : s.errors) errors << QString::fromStdString(error);
        note_->setText(QStringLiteral("Some readings are unavailable: ") + errors.join(QStringLiteral("; ")));
    } else if (!s.gpu_usage && !s.gpu_temp) {
        note_->setText(QStringLiteral("Your graphics driver doesn't report live GPU stats — values show as '—'."));
    } else {
        // Takes away a message left by an earlier snapshot once the readings are back.
        note_->clear();
    }
}

}  // namespace kestrune::ui::pages
