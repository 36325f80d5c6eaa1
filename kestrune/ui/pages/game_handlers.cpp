// What each control of the game page does to the page's state; every handler ends by showing
// the state again. The gamescope, Super Resolution and profile handlers are in
// game_handlers_display.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/launch/launch.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QComboBox>
#include <QLineEdit>

namespace kestrune::ui::pages {

using game::qs;

void GamePage::switch_and_report(const std::string& id, bool on) {
    const auto turned_off = game::switch_option(state_, *editor_, id, on);
    if (turned_off.empty()) return;
    QStringList names;
    for (const auto& name : turned_off) names << qs(name);
    say(QStringLiteral("Turned off %1 — it can't be combined with %2.")
            .arg(names.join(QStringLiteral(", ")), qs(game::option_label(editor_->options(), id))));
}

void GamePage::on_option(const std::string& id, bool on) {
    if (!editor_) return;
    switch_and_report(id, on);
    sync();
}

void GamePage::on_group(const std::string& group, bool on) {
    if (!editor_) return;
    const game::Members members = game::group_members(*editor_, group, machine_->gpu);
    // On: what can be used here. Off: everything that belongs, also what no longer can.
    for (const auto& id : on ? members.usable : members.fitting) switch_and_report(id, on);
    sync();
}

void GamePage::on_latency(bool on) {
    if (!editor_) return;
    switch_and_report(game::latency_option(vendor_, runtime()), on);
    sync();
}

void GamePage::on_sharpening(bool on) {
    if (on) {
        state_.values.sharpness = 50;
    } else {
        state_.values.sharpness.reset();
    }
    sync();
}

void GamePage::on_sharpness(int value) {
    if (!state_.values.sharpness) return;
    state_.values.sharpness = (value + 2) / 5 * 5;
    sync();
}

void GamePage::on_frame_rate(bool on) {
    if (on) {
        state_.values.fps_limit = machine_->refresh_hz.value_or(60);
    } else {
        state_.values.fps_limit.reset();
    }
    sync();
}

void GamePage::on_max_fps(int value) {
    if (!state_.values.fps_limit || *state_.values.fps_limit == 0) return;
    state_.values.fps_limit = value;
    sync();
}

namespace {

// A drop-down's entry as a valued setting: its value, or none for the entry without one.
void game_take_choice(std::optional<std::string>& setting, const QComboBox* combo, int index) {
    const QString value = combo->itemData(index).toString();
    setting = value.isEmpty() ? std::nullopt : std::optional<std::string>(value.toStdString());
}

}  // namespace

void GamePage::on_vsync(int index) {
    game_take_choice(state_.values.present_mode, vsync_row_->combo(), index);
    sync();
}

void GamePage::on_card(int index) {
    game_take_choice(state_.values.gpu, card_row_->combo(), index);
    sync();
}

void GamePage::on_extras_edited() {
    state_.extra_pre = launch::split_tokens(pre_edit_->text().toStdString());
    state_.extra_post = launch::split_tokens(post_edit_->text().toStdString());
    sync();
}

void GamePage::on_uses_global(bool on) {
    if (!editor_) return;
    try {
        editor_->set_uses_global(on);
    } catch (const std::exception& error) {
        global_row_->set_checked(!on);
        dialogs::critical(this, QStringLiteral("Could not save"),
                          QStringLiteral("The setting could not be saved:\n\n%1").arg(qs(error.what())));
    }
    sync();
}

}  // namespace kestrune::ui::pages
