// The gamescope rows, "Super Resolution" and "Graphics Profile". A gamescope sub-row writes
// only its own setting: a drop-down that shows its first entry because the settings have no
// value there must not turn that entry into a setting when another sub-row changes.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/game_state.h"

#include <QComboBox>

namespace kestrune::ui::pages {

using game::qs;

namespace {

// "2560x1440" as width and height; absent for anything else.
std::optional<std::pair<int, int>> game_parse_size(const QString& text) {
    // Only a lowercase "x" between two whole numbers passes. Empty text splits into one part and
    // "1920x1080x60" into three, so both give no size.
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2) return std::nullopt;
    bool w_ok = false, h_ok = false;
    const int w = parts[0].toInt(&w_ok);
    const int h = parts[1].toInt(&h_ok);
    if (!w_ok || !h_ok) return std::nullopt;
    return std::make_pair(w, h);
}

}  // namespace

// Switching off drops all gamescope settings, so switching on again starts from the machine's
// defaults and not from the earlier choices.
void GamePage::on_gamescope(bool on) {
    if (on) {
        state_.gamescope = game::gamescope_defaults(*machine_);
    } else {
        state_.gamescope.reset();
    }
    sync();
}

void GamePage::on_gamescope_size(int index) {
    // Without gamescope there is nothing to write to, and a sub-row must not switch it on by
    // itself.
    if (!state_.gamescope) return;
    QString value = screen_row_->combo()->itemData(index).toString();
    // An entry that carries no size stands for 1920x1080 here.
    if (value.isEmpty()) value = QStringLiteral("1920x1080");
    if (const auto size = game_parse_size(value)) {
        state_.gamescope->output_w = size->first;
        state_.gamescope->output_h = size->second;
    }
    sync();
}

void GamePage::on_game_resolution(int index) {
    if (!state_.gamescope) return;
    if (const auto size = game_parse_size(render_row_->combo()->itemData(index).toString())) {
        state_.gamescope->render_w = size->first;
        state_.gamescope->render_h = size->second;
    } else {
        // An entry without a size means no render size at all, so both halves are cleared together
        // and an old width cannot stay beside a missing height.
        state_.gamescope->render_w.reset();
        state_.gamescope->render_h.reset();
    }
    sync();
}

void GamePage::on_refresh(int index) {
    if (!state_.gamescope) return;
    bool ok = false;
    const int rate = refresh_row_->combo()->itemData(index).toInt(&ok);
    // An entry without a number leaves the refresh rate as it was.
    if (ok) state_.gamescope->refresh = rate;
    sync();
}

void GamePage::on_gamescope_fsr(bool on) {
    if (state_.gamescope) state_.gamescope->fsr = on;
    sync();
}

void GamePage::on_fullscreen(bool on) {
    if (state_.gamescope) state_.gamescope->fullscreen = on;
    sync();
}

void GamePage::on_gamescope_hdr(bool on) {
    if (state_.gamescope) state_.gamescope->hdr = on;
    sync();
}

void GamePage::on_upscale(int index) {
    const QString key = upscale_row_->combo()->itemData(index).toString();
    // Gets the whole state, not just the gamescope part, so it also works while gamescope is off.
    game::apply_upscale(state_, key.toStdString(), *machine_);
    sync();
}

void GamePage::on_profile(int index) {
    const QString key = profile_row_->combo()->itemData(index).toString();
    // optimize() takes over here, and the sync at the end is not reached.
    if (key == QStringLiteral("recommended")) {
        optimize();
        return;
    }
    if (key == QStringLiteral("default")) {
        // Options, values and gamescope go, but extra_pre and extra_post stay, since they hold the
        // user's own launch text. Nothing is written until Save. Any other key changes nothing and
        // only shows the state again.
        state_.options.clear();
        state_.values = {};
        state_.gamescope.reset();
        say(QStringLiteral("All tweaks off — press Save to %1 to keep it.").arg(launcher()));
    }
    sync();
}

}  // namespace kestrune::ui::pages
