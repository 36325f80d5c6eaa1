// Showing the page's state: every row set from the state without firing its handler, whether
// it can be switched and why not, the profile and upscale keys, and the Graphics section's
// values. The Display rows, the preview and the troubleshooting rows are in game_sync_display.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace kestrune::ui::pages {

using game::qs;

namespace {

bool game_has_option(const launch::GameState& state, std::string_view id) {
    return std::find(state.options.begin(), state.options.end(), id) != state.options.end();
}

QString game_join(const std::vector<std::string>& parts, const QString& separator) {
    QStringList out;
    for (const auto& part : parts) out << qs(part);
    return out.join(separator);
}

}  // namespace

void GamePage::sync() {
    // Without an editor there is no game to show, and the steps below dereference it, so only the
    // buttons are switched off and the rows stay as they are.
    if (!editor_) {
        history_btn_->setEnabled(false);
        undo_btn_->setEnabled(false);
        save_btn_->setEnabled(false);
        return;
    }
    // A slot must never let an error out: a game a rescan dropped, an unreadable file.
    try {
        // The order matters little between the rows, but an error in one skips those after it;
        // they keep what they showed before.
        sync_groups();
        sync_latency();
        sync_sharpening();
        sync_frame_rate();
        const auto& mode = state_.values.present_mode;
        // No present mode becomes the empty key, which is the "Use application setting" entry of
        // VSYNC.
        rows::set_combo(vsync_row_->combo(), qs(mode.value_or("")));
        vsync_row_->set_on(mode.has_value());
        if (machine_->hybrid()) sync_card();
        sync_profile();
        sync_upscale();
        sync_gamescope();
        sync_expert_and_extras();
        sync_global_row();
        sync_warnings();
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
    // Outside the try block, so the preview and troubleshooting rows are refreshed even after a
    // row has failed.
    sync_preview();
    refresh_troubleshooting();
}

void GamePage::sync_groups() {
    for (const auto& [group, row] : groups_) {
        const game::Members members = game::group_members(*editor_, group, machine_->gpu);
        // Looks at the fitting options, not just the usable ones: an option that was switched on
        // and has since lost a requirement still shows as on.
        const bool on = std::any_of(members.fitting.begin(), members.fitting.end(),
                                    [&](const std::string& id) { return game_has_option(state_, id); });
        row->set_checked(on);
        // A row that is on stays available whatever its options need, or the user could not turn
        // it off. The latency, sharpening, frame rate and expert rows follow the same rule.
        row->set_available(!members.usable.empty() || on);
        row->set_note(members.usable.empty() ? qs(game::group_reason(*editor_, members)) : QString());
        row->set_value_text({});
    }
    // The other vendors have a frame generation option of their own, which the loop above has
    // already shown.
    if (vendor_ != gpu_detect::Vendor::nvidia) return;
    // DLSS frame generation comes with the DLSS override; its row only follows that one.
    rows::Row* upscaler = nullptr;
    rows::Row* framegen = nullptr;
    // On this path `groups_` has to hold both "upscaler" and "framegen".
    for (const auto& [group, row] : groups_) {
        if (group == "upscaler") upscaler = row;
        if (group == "framegen") framegen = row;
    }
    // Reads the toggle the first loop has just set, so this must come after that loop. It also
    // replaces what the loop gave the frame generation row.
    const bool on = upscaler->toggle()->isChecked();
    framegen->set_checked(on);
    // Made unavailable even when on, since it can only be changed through the upscaler row.
    framegen->set_available(false);
    framegen->set_note({});
    framegen->set_value_text(on ? QStringLiteral("Included in DLSS Override") : QStringLiteral("Turns on with DLSS Override"));
}

void GamePage::sync_latency() {
    // The id depends on vendor and runtime, so after a change from Proton to native the row stands
    // for a different option and may read as off.
    const std::string id = game::latency_option(vendor_, runtime());
    const bool on = game_has_option(state_, id);
    const bool usable = editor_->usable_for(id);
    latency_row_->set_checked(on);
    latency_row_->set_available(usable || on);
    QString note;
    if (!usable) {
        note = qs(editor_->why_not(id));
        // Guarantees a note whenever the option is unusable, even if the editor gives no reason.
        if (note.isEmpty()) note = QStringLiteral("Not available on this system.");
    }
    latency_row_->set_note(note);
    const bool windows = runtime() == launch::Runtime::proton || runtime() == launch::Runtime::wine;
    // With the row off, Reflex still works in DirectX games on NVIDIA, and this text says so.
    // Native games get no such text.
    latency_row_->set_value_text(vendor_ == gpu_detect::Vendor::nvidia && !on && windows ? QStringLiteral("On in DirectX games")
                                                                                           : QString());
}

void GamePage::sync_sharpening() {
    const auto& sharpness = state_.values.sharpness;
    // One of the three is enough: vkBasalt on the system, or a GE or CachyOS Proton, which bring
    // it along.
    const bool possible = machine_->has_tool("vkbasalt") || proton_vendor_ == launch::ToolVendor::ge ||
                          proton_vendor_ == launch::ToolVendor::cachy;
    // A sharpness of 0 still counts as on; only a missing value is off.
    sharpen_row_->set_checked(sharpness.has_value());
    sharpen_row_->set_available(possible || sharpness.has_value());
    sharpen_row_->set_note(possible ? QString()
                                    : QStringLiteral("Needs vkBasalt, or GE-Proton / Proton-CachyOS (they include it) — see "
                                                     "Settings → Optional tools."));
    // The slider row appears only while there is a value for it to show.
    graphics_->set_row_visible(sharpness_row_, sharpness.has_value());
    if (sharpness) {
        sharpness_row_->set_slider(0, 100, *sharpness, 5);
        sharpness_row_->set_on(true);
    }
}

void GamePage::sync_frame_rate() {
    const auto& limit = state_.values.fps_limit;
    // Unlike sharpness, a limit of 0 means no limit, so the row is off and the slider row hidden.
    const bool on = limit && *limit != 0;
    const bool possible = runtime() == launch::Runtime::proton || runtime() == launch::Runtime::wine;
    fps_row_->set_checked(on);
    // A limit set under Proton can still be removed after the game switches to its native version.
    fps_row_->set_available(possible || on);
    fps_row_->set_note(possible ? QString()
                                : QStringLiteral("Only for Windows games — use the game's own limiter, or Gamescope's refresh "
                                                 "rate."));
    graphics_->set_row_visible(max_fps_row_, on);
    if (on) {
        max_fps_row_->set_slider(30, 360, *limit, 1);
        max_fps_row_->set_on(true);
    }
}

void GamePage::sync_card() {
    QComboBox* combo = card_row_->combo();
    const QString target = qs(state_.values.gpu.value_or(""));
    // A saved card that is not in the list gets an entry of its own, or the box could not show the
    // saved choice. This has to happen before set_combo. An empty target means no card was chosen
    // and needs no entry.
    if (!target.isEmpty() && combo->findData(target) < 0) {
        combo->addItem(QStringLiteral("Card %1 (not found now)").arg(target), target);
    }
    rows::set_combo(combo, target);
    card_row_->set_on(!target.isEmpty());
    const bool older = game_has_option(state_, "amd_prime_offload") || game_has_option(state_, "nvidia_prime_offload");
    card_row_->set_note(older ? QStringLiteral("An older setting also picks a card — turn it off under Expert → More settings.")
                              : QString());
}

void GamePage::sync_profile() {
    // Worked out anew on each sync, so changing one setting by hand moves the box to "custom", and
    // undoing that change moves it back.
    const std::string key = game::profile_key(state_, editor_->recommended_state());
    rows::set_combo(profile_row_->combo(), qs(key));
    profile_row_->set_on(key != "default");
}

void GamePage::sync_upscale() {
    QComboBox* combo = upscale_row_->combo();
    const QString key = qs(game::upscale_key(state_.gamescope));
    const QString custom = QStringLiteral("custom");
    // The "custom" entry is in the list only while the settings match no preset, so it cannot be
    // picked as a choice otherwise.
    const int custom_at = combo->findData(custom);
    {
        // Adding to an empty box or removing the current entry changes the index and would emit a
        // signal, which the handler would take for a choice by the user.
        const QSignalBlocker blocker(combo);
        if (key == custom && custom_at < 0) combo->addItem(QString::fromUtf8(game::CUSTOM_UPSCALE_TEXT), custom);
        if (key != custom && custom_at >= 0) combo->removeItem(custom_at);
    }
    rows::set_combo(combo, key);
    upscale_row_->set_on(key != QStringLiteral("off"));
    const bool installed = machine_->has_tool("gamescope");
    // Being on does not keep this row available, unlike the rows above: without Gamescope it is
    // locked in either position.
    upscale_row_->set_available(installed);
    upscale_row_->set_note(installed ? QString() : QStringLiteral("Needs Gamescope — see Settings → Optional tools."));
}

void GamePage::sync_expert_and_extras() {
    for (const auto& [id, entry] : option_rows_) {
        const bool on = game_has_option(state_, id);
        entry.row->set_checked(on);
        entry.row->set_available(on || editor_->usable_for(id));
    }
    // A field being typed in is left alone, or the cursor would jump on every key.
    if (!pre_edit_->hasFocus()) pre_edit_->setText(game_join(state_.extra_pre, QStringLiteral(" ")));
    if (!post_edit_->hasFocus()) post_edit_->setText(game_join(state_.extra_post, QStringLiteral(" ")));
}

void GamePage::sync_global_row() {
    const auto summary = editor_->global_summary();
    global_row_->subtitle->setText(summary.empty() ? QStringLiteral("Nothing is turned on in the Graphics tab yet.")
                                                   : QStringLiteral("Adds: ") + game_join(summary, QStringLiteral(" · ")));
    global_row_->subtitle->show();
}

void GamePage::sync_warnings() {
    const auto warnings = editor_->proton_warnings(state_);
    if (warnings.empty()) {
        // The banner may still be up from an earlier state, so it has to be hidden explicitly.
        proton_banner_->hide();
        return;
    }
    // Where the Proton can be changed depends on who chooses it: this page, or the game's
    // launcher. The launcher's name is escaped because it goes into rich text.
    const QString where = can_change_ ? QStringLiteral("under <b>Runs With</b> at the top")
                                      : QStringLiteral("for this game in <b>%1</b>").arg(launcher().toHtmlEscaped());
    // Both texts go into one arg() call, so a "%1" or "%2" inside a warning is not taken for a
    // placeholder.
    proton_banner_->setText(QStringLiteral("⚠  %1. Choose another Proton %2, or turn the setting off.")
                                .arg(game_join(warnings, QStringLiteral("; ")), where));
    proton_banner_->show();
}

}  // namespace kestrune::ui::pages
