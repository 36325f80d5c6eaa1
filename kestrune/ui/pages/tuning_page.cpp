/*
 * Builds a page with live GPU readings above a card that hands fans, power limit and clocks over
 * to LACT. The constructor lays out fixed reading rows and an empty LACT card, then calls
 * refresh() to fill it. From then on the two halves change separately: on_snapshot() only rewrites
 * the text of existing value labels, while refresh() asks for LACT's state again and rebuilds that
 * card. The state is kept in lact_, so the button that opens LACT acts on the same answer the card
 * was drawn from.
 */
#include "kestrune/ui/pages/tuning_page.h"

#include "kestrune/base/error.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/performance_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrune::ui::pages {

namespace {

struct ReadingRow {
    const char* key;
    const char* title;
};

// The keys tie the rows to on_snapshot(), which looks each one up with at(). A key renamed or
// removed here alone would make the next snapshot throw std::out_of_range.
const ReadingRow READINGS[] = {{"power", "Power draw"}, {"clock", "GPU clock"}, {"temp", "Temperature"}, {"fan", "Fan"}};

// LACT's project page, as the optional tools list names it.
QString lact_page(const service::Machine& machine) {
    // The address comes from the tool list built for this machine's tools and GPU vendor; when
    // that list has no "lact" entry the result is an empty string.
    const auto tools = system::system_check::tool_list(machine.tools, machine.gpu.vendor);
    const auto found = std::find_if(tools.begin(), tools.end(), [](const system::system_check::Tool& tool) { return tool.id == "lact"; });
    return found == tools.end() ? QString() : QString::fromStdString(found->url);
}

// What the LACT card says for one of LACT's states.
struct LactLook {
    QString chip;
    QString colour;  // palette role of the chip
    QString text;
    QString action;  // the primary button
    // Chooses the card's buttons in refresh(): true gives one that launches LACT, false gives one
    // for the web page plus "Check again". Only the last return of lact_look() sets it.
    bool ready = false;
};

// The order of the tests matters: a missing LACT is ruled out first, then a native install without
// its service, and whatever is left counts as ready. A Flatpak with daemon_active false, for
// example, skips the second test because native is false, and so shows "Ready".
LactLook lact_look(const system::system_check::LactStatus& status) {
    if (!status.installed) {
        return {QStringLiteral("Not installed"), QStringLiteral("warning"),
                QStringLiteral("LACT isn't installed. Its website explains how to install it on your system."),
                QStringLiteral("Get LACT  ↗")};
    }
    // The Flatpak brings its own service, so only a native install can lack a running one.
    if (status.native && !status.daemon_active) {
        return {QStringLiteral("Needs setup"), QStringLiteral("warning"),
                QStringLiteral("LACT is installed, but its background service isn't running yet. The LACT website shows "
                               "the one command that turns it on."),
                QStringLiteral("Open LACT setup guide  ↗")};
    }
    return {QStringLiteral("Ready"), QStringLiteral("success"),
            QStringLiteral("Open LACT to change fans, power limit and clocks. Its settings survive reboots."),
            QStringLiteral("Open LACT"), true};
}

}  // namespace

TuningPage::TuningPage(std::shared_ptr<const service::Machine> machine, Status status, QWidget* parent)
    : QWidget(parent), machine_(std::move(machine)), status_(std::move(status)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto page = kit::widgets::page_scroller(980);
    outer->addWidget(page.area);

    page.lay->addWidget(kit::widgets::label(QStringLiteral("Tuning"), QStringLiteral("h1")));
    page.lay->addWidget(kit::widgets::label(QStringLiteral("Fan curves, power limit, overclocking and undervolting are done in "
                                                      "LACT, a dedicated tool for AMD, NVIDIA and Intel cards."),
                                       QStringLiteral("muted"), true));

    auto* now = new kit::rows::Section(QStringLiteral("Right now"), kit::rows::SectionLook::card);
    for (const ReadingRow& spec : READINGS) {
        auto* row = now->add(new kit::rows::Row(QString::fromLatin1(spec.title), {}, {}, kit::rows::RowKind::text, kit::rows::RowLook::card));
        auto* value = kit::widgets::label(QStringLiteral("—"), QStringLiteral("rowtitle"));
        row->set_control(value);
        // Kept by key so that a snapshot can change the text without rebuilding the row. The dash
        // stays until the first snapshot arrives.
        readings_[QString::fromLatin1(spec.key)] = value;
    }
    page.lay->addWidget(now);

    lact_card_ = new kit::rows::Section({}, kit::rows::SectionLook::card);
    lact_card_->rows_lay->setSpacing(10);
    lact_card_->rows_lay->setContentsMargins(18, 16, 18, 16);
    page.lay->addWidget(lact_card_);

    page.lay->addWidget(kit::widgets::banner(QStringLiteral("Pushing clocks or voltages too far can make games crash. Change one "
                                                       "thing at a time and test before going further.")));
    page.lay->addStretch(1);
    // Must come after lact_card_ is created, since refresh() clears and fills that card straight
    // away.
    refresh();
}

QLabel* TuningPage::reading(const QString& key) const {
    const auto found = readings_.find(key);
    return found == readings_.end() ? nullptr : found->second;
}

void TuningPage::refresh() {
    // The old rows go first, because everything below is added anew on each call; without this,
    // "Check again" would stack a second set under the first.
    lact_card_->clear_rows();
    lact_ = system::system_check::lact_status();
    const LactLook look = lact_look(lact_);

    auto* head = new QHBoxLayout;
    head->addWidget(kit::widgets::label(QStringLiteral("LACT"), QStringLiteral("h2")));
    head->addStretch(1);
    head->addWidget(kit::widgets::chip(look.chip, kit::theme::P(look.colour)));
    lact_card_->rows_lay->addLayout(head);

    lact_card_->rows_lay->addWidget(kit::widgets::label(look.text, QStringLiteral("muted"), true));

    auto* buttons = new QHBoxLayout;
    if (look.ready) {
        buttons->addWidget(kit::widgets::button(look.action, QStringLiteral("primary"), [this] { open_lact(); }));
    } else {
        buttons->addWidget(kit::widgets::button(look.action, QStringLiteral("primary"), [this] { open_lact_page(); }));
        buttons->addWidget(kit::widgets::button(QStringLiteral("Check again"), QStringLiteral("secondary"), [this] { refresh(); }));
    }
    buttons->addStretch(1);
    lact_card_->rows_lay->addLayout(buttons);
}

void TuningPage::open_lact() {
    try {
        // Uses the state from the last refresh(), not a fresh one. An Error from the launch ends
        // in a dialog, and the status message is then not shown.
        system::system_check::launch_lact(lact_);
        if (status_) status_(QStringLiteral("Opening LACT…"));
    } catch (const Error& error) {
        dialogs::warning(this, QStringLiteral("Could not open LACT"), QString::fromStdString(error.what()));
    }
}

void TuningPage::open_lact_page() { desktop::open_url(lact_page(*machine_)); }

void TuningPage::on_snapshot(const kestrune::system::monitor::Snapshot& s) {
    QString power = reading_text(s.gpu_power, u" W");
    // A limit that is absent or 0 is left out, so the row shows the draw alone instead of a limit
    // of nothing.
    if (s.gpu_power_cap && *s.gpu_power_cap != 0) {
        power += QStringLiteral("  /  ") + reading_text(s.gpu_power_cap, u" W") + QStringLiteral(" limit");
    }
    readings_.at(QStringLiteral("power"))->setText(power);
    readings_.at(QStringLiteral("clock"))->setText(reading_text(s.gpu_clock, u" MHz"));
    readings_.at(QStringLiteral("temp"))->setText(reading_text(s.gpu_temp, u" °C"));
    // The percentage is preferred; the speed in RPM stands in only when the snapshot has no
    // percentage. A fan at 0 percent still counts as a reading, as the test is for presence and
    // not for the value.
    readings_.at(QStringLiteral("fan"))
        ->setText(s.fan_percent ? reading_text(s.fan_percent, u"%") : reading_text(s.fan_rpm, u" RPM"));
}

}  // namespace kestrune::ui::pages
