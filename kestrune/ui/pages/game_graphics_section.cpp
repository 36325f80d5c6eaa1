// The Graphics section of the game page: its rows and help texts, how each shows the settings
// and what each changes in them.

#include "kestrune/ui/pages/game_graphics_section.h"

#include "kestrune/ui/kit/widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>
#include <QStringList>
#include <QVBoxLayout>

namespace kestrune::ui::pages {

using game::qs;
using launch::GameState;
using kit::rows::Row;
using kit::rows::RowKind;
using kit::rows::RowLook;

namespace {

// Only nvidia and intel are told apart; every other value gets the FSR 4 text, so a new vendor
// would show that until it has a branch here.
QString graphics_upscaler_subtitle(system::gpu_detect::Vendor vendor) {
    if (vendor == system::gpu_detect::Vendor::nvidia) return QStringLiteral("Newest DLSS (PROTON_DLSS_UPGRADE)");
    if (vendor == system::gpu_detect::Vendor::intel) return QStringLiteral("Newest XeSS (PROTON_XESS_UPGRADE)");
    return QStringLiteral("FSR 4 upgrade (PROTON_FSR4_UPGRADE)");
}

// A drop-down's entry as a valued setting: its value, or none for the entry without one.
void graphics_take_choice(std::optional<std::string>& setting, const QComboBox* combo, int index) {
    // Drop-downs have no "unset" of their own, so an entry whose data is empty stands for it. The
    // sync methods do the reverse with value_or(""), and the two must agree for a choice to
    // survive the round trip. An index without an entry yields an invalid QVariant, hence an empty
    // text, and also clears the setting.
    const QString value = combo->itemData(index).toString();
    setting = value.isEmpty() ? std::nullopt : std::optional<std::string>(value.toStdString());
}

}  // namespace

// Members are initialised in the order they are declared, whatever the order written here. vendor_
// reads machine_, and groups_ is given this class's change_, say_ and machine_, so those must be
// declared before their users. The parameters are moved from, which is why the members and not the
// parameters are used afterwards.
GameGraphicsSection::GameGraphicsSection(std::shared_ptr<const service::Machine> machine, Change change, Status say,
                                         QWidget* parent)
    : Section(QStringLiteral("Graphics"), kit::rows::SectionLook::stack, QStringLiteral("Global Graphics  →"), parent),
      machine_(std::move(machine)),
      vendor_(game::page_vendor(machine_->gpu.vendor)),
      change_(std::move(change)),
      say_(std::move(say)),
      groups_(this, change_, say_, machine_) {
    profile_row_ = add_combo_row(this, QStringLiteral("Graphics Profile"),
                                 QStringLiteral("Recommended uses the community's settings for this game and your "
                                                "graphics card (the same as ✦ Optimize). Default turns every tweak "
                                                "off. Custom is whatever you pick yourself."),
                                 RowLook::section);
    // The data strings are the keys that sync() selects by and on_profile() compares with. The
    // order counts too: show_profile() reaches "Recommended" as item 1.
    profile_row_->combo()->addItem(QStringLiteral("Default"), QStringLiteral("default"));
    profile_row_->combo()->addItem(QStringLiteral("✦ Recommended"), QStringLiteral("recommended"));
    profile_row_->combo()->addItem(QStringLiteral("Custom"), QStringLiteral("custom"));
    // activated fires only when the user picks an entry, not when sync() selects one from code, so
    // showing the settings does not come back as a change. It also fires when the entry already
    // shown is picked again.
    connect(profile_row_->combo(), &QComboBox::activated, this, &GameGraphicsSection::on_profile);

    card_row_ = add_combo_row(this, QStringLiteral("Graphics Card"),
                              QStringLiteral("Which graphics card runs this game. Some games pick the slow built-in "
                                             "one by themselves — choose High performance to fix that. Power saving "
                                             "uses less battery."),
                              RowLook::section);
    for (const auto& [target, text] : machine_->gpu_choices()) {
        card_row_->combo()->addItem(qs(text), qs(target));
        // A tooltip with the card's name goes on the entry just added, found as count() - 1. The
        // entry with an empty target names no particular card and gets none, and neither does a
        // target without a matching card.
        if (const auto card = machine_->card_for_target(target); card && !target.empty()) {
            card_row_->combo()->setItemData(card_row_->combo()->count() - 1, qs(card->name), Qt::ToolTipRole);
        }
    }
    connect(card_row_->combo(), &QComboBox::activated, this, &GameGraphicsSection::on_card);
    // The choice matters only with more than one kind of card, so the row is shown for hybrid
    // machines alone. sync() skips the row under the same condition.
    set_row_visible(card_row_, machine_->hybrid());

    const auto upscaler = game::vendor_text("upscaler", vendor_);
    groups_.add(this, "upscaler", upscaler.title, upscaler.help, graphics_upscaler_subtitle(vendor_));
    const auto framegen = game::vendor_text("framegen", vendor_);
    groups_.add(this, "framegen", framegen.title, framegen.help,
                vendor_ == system::gpu_detect::Vendor::amd ? QStringLiteral("FSR 4 ML frame generation (PROTON_MLFG_UPGRADE)") : QString());

    upscale_row_ = add_combo_row(this, QStringLiteral("Super Resolution"),
                                 QStringLiteral("Renders the game at a lower resolution and upscales it to your "
                                                "screen with FSR in Gamescope — more FPS in any game, for a small "
                                                "loss in sharpness."),
                                 RowLook::section);
    for (const auto& entry : game::UPSCALE) {
        upscale_row_->combo()->addItem(QString::fromUtf8(entry.text), QString::fromUtf8(entry.key));
    }
    connect(upscale_row_->combo(), &QComboBox::activated, this, &GameGraphicsSection::on_upscale);

    const auto latency = game::vendor_text("latency", vendor_);
    // The lambda goes through on_latency() rather than a fixed option id, because which option
    // this one switch stands for depends on the vendor and on the game's runtime.
    latency_row_ = add_toggle_row(this, latency.title, latency.help,
                                  vendor_ == system::gpu_detect::Vendor::nvidia ? QString() : QStringLiteral("low_latency_layer"),
                                  RowLook::section, [this](bool on) { on_latency(on); });
    build_values();

    provenance_ = kit::widgets::label({}, QStringLiteral("dim"), true);
    provenance_->setContentsMargins(4, 6, 0, 0);
    rows_lay->addWidget(provenance_);
}

void GameGraphicsSection::build_values() {
    sharpen_row_ = add_toggle_row(this, QStringLiteral("Image Sharpening"),
                                  QStringLiteral("Makes the picture crisper, especially with upscaling. Uses vkBasalt's AMD "
                                                 "FidelityFX CAS."),
                                  {}, RowLook::section, [this](bool on) { on_sharpening(on); });
    sharpness_row_ = add(new Row(QStringLiteral("Sharpness (%)"), {}, {}, RowKind::slider, RowLook::section_sub));
    // The arguments are lowest, highest, current value and step. sync_sharpening() passes the same
    // range and step with the stored value, so a change to the range has to be made in both
    // places; the same holds for the frame rate slider.
    sharpness_row_->set_slider(0, 100, 50, 5);
    // Unlike activated on a drop-down, valueChanged can also fire when code moves the slider.
    // on_sharpness() and on_max_fps() therefore have to cope with being called while their setting
    // is off.
    connect(sharpness_row_->slider(), &QSlider::valueChanged, this, &GameGraphicsSection::on_sharpness);

    fps_row_ = add_toggle_row(this,
                              vendor_ == system::gpu_detect::Vendor::nvidia ? QStringLiteral("Max Frame Rate")
                                                                            : QStringLiteral("Frame Rate Target Control"),
                              QStringLiteral("Caps the frame rate so the game runs cooler, quieter and with steadier frame "
                                             "times. Works in DirectX games (most Windows games)."),
                              QStringLiteral("Limit your peak FPS to a steady rate."), RowLook::section,
                              [this](bool on) { on_frame_rate(on); });
    max_fps_row_ = add(new Row(QStringLiteral("Max FPS"), {}, {}, RowKind::slider, RowLook::section_sub));
    max_fps_row_->set_slider(30, 360, 60, 1);
    connect(max_fps_row_->slider(), &QSlider::valueChanged, this, &GameGraphicsSection::on_max_fps);

    vsync_row_ = add_combo_row(this, QStringLiteral("Wait for Vertical Refresh"),
                               QStringLiteral("Forces vertical sync on or off. Enhanced Sync shows the newest frame "
                                              "without tearing and with less lag than vsync."),
                               RowLook::section);
    for (const auto& entry : game::VSYNC) {
        vsync_row_->combo()->addItem(QString::fromUtf8(entry.text), QString::fromUtf8(entry.key));
    }
    connect(vsync_row_->combo(), &QComboBox::activated, this, &GameGraphicsSection::on_vsync);
    // Only amd and intel pages show this row. It is built for every vendor all the same, so sync()
    // can fill it without asking which page it is on.
    set_row_visible(vsync_row_, vendor_ == system::gpu_detect::Vendor::amd || vendor_ == system::gpu_detect::Vendor::intel);
    // Both sliders belong to the switch above them and start hidden, as no settings have been
    // shown yet. The sync methods reveal them once their setting has a value.
    set_row_visible(sharpness_row_, false);
    set_row_visible(max_fps_row_, false);
}

// One latency switch covers several options, and each of them is mapped to its title. The Expert
// list then leaves them out unless searched for and names this row in their note. The title is
// read from the row itself, so the note matches what the page shows for this vendor.
void GameGraphicsSection::add_latency_owners(std::map<std::string, QString>& owners) const {
    for (const char* id : {"anti_lag", "anti_lag_native", "vulkan_reflex"}) owners[id] = latency_row_->title->text();
}

// ---- showing the settings --------------------------------------------------------------------

void GameGraphicsSection::show_profile(const service::GameEditor& editor, const game::ProfileFacts& profile) {
    if (auto* model = qobject_cast<QStandardItemModel*>(profile_row_->combo()->model())) {
        // The entry stays in the list but cannot be picked without a recommendation. The cast
        // covers a combo whose model is not the standard item model, in which case nothing is
        // greyed out.
        model->item(1)->setEnabled(profile.has_recommendation);
    }
    // This asks the machine's real vendor, not vendor_, which page_vendor() has already mapped for
    // the page. An unknown card reads as "default settings" in the sentence below.
    const QString gpu = machine_->gpu.vendor == system::gpu_detect::Vendor::unknown ? QStringLiteral("default") : qs(machine_->gpu.vendor_label());
    // Only one branch below sets a tooltip, so the one from the previous game has to go first.
    provenance_->setToolTip({});
    if (profile.has_recommendation) {
        // Both texts go into a single arg() call, which fills the places in one pass. With two
        // chained calls, a "%2" inside a game's name would be taken for a placeholder.
        QString text = QStringLiteral("✦ Recommended uses the community profile for %1 (%2 settings).").arg(profile.name, gpu);
        const launch::Recommendation recommendation = editor.recommendation();
        if (!recommendation.left_out.empty()) {
            // What a downloaded profile asked for and did not get, so nobody wonders where it went.
            const auto count = static_cast<int>(recommendation.left_out.size());
            text += count == 1 ? QStringLiteral(" 1 of its entries is not applied here.")
                               : QStringLiteral(" %1 of its entries are not applied here.").arg(count);
            QStringList lines;
            for (const auto& left : recommendation.left_out) lines << QStringLiteral("%1 — %2").arg(qs(left.entry), qs(left.reason));
            provenance_->setToolTip(lines.join(QLatin1Char('\n')));
        }
        provenance_->setText(text);
    } else if (profile.exists) {
        provenance_->setText(QStringLiteral("There's a community profile for %1, but none of its settings can be used on "
                                            "this system — see Settings → Optional tools.")
                                 .arg(profile.name));
    } else {
        provenance_->setText(QStringLiteral("No community profile for this game yet — pick what you like."));
    }
}

void GameGraphicsSection::sync(const service::GameEditor& editor, const GameState& state, launch::Runtime runtime,
                               launch::ToolVendor proton_vendor) {
    // The groups come first because sync_framegen() reads the upscaler switch that this call has
    // just set. In the other order the frame generation row would show the state before the
    // change.
    groups_.sync(editor, state);
    sync_framegen();
    sync_latency(editor, state, runtime);
    sync_sharpening(editor, state, proton_vendor);
    sync_frame_rate(state, runtime);
    const auto& mode = state.values.present_mode;
    kit::rows::set_combo(vsync_row_->combo(), qs(mode.value_or("")));
    vsync_row_->set_on(mode.has_value());
    if (machine_->hybrid()) sync_card(state);
    // The profile is not stored anywhere: it is worked out each time by comparing the state with
    // the recommended one. Changing a single row can therefore move this drop-down without any
    // code of its own in that row's handler.
    const std::string key = game::profile_key(state, editor.recommended_state());
    kit::rows::set_combo(profile_row_->combo(), qs(key));
    profile_row_->set_on(key != "default");
    sync_upscale(editor, state);
}

// DLSS frame generation comes with the DLSS override; its row only follows that one.
void GameGraphicsSection::sync_framegen() {
    // On other vendors' pages frame generation is a group of its own, and groups_.sync() has
    // already shown it. Here that result is overwritten: the row copies the upscaler switch and is
    // made unavailable, so it cannot be used by itself.
    if (vendor_ != system::gpu_detect::Vendor::nvidia) return;
    const bool on = groups_.row("upscaler")->toggle()->isChecked();
    Row* framegen = groups_.row("framegen");
    framegen->set_checked(on);
    framegen->set_available(false);
    framegen->set_note({});
    framegen->set_value_text(on ? QStringLiteral("Included in DLSS Override") : QStringLiteral("Turns on with DLSS Override"));
}

void GameGraphicsSection::sync_latency(const service::GameEditor& editor, const GameState& state, launch::Runtime runtime) {
    // on_latency() picks its option with the same function and the game's own runtime. The runtime
    // passed in here has to be that one, or the switch would show one option and change another.
    const std::string id = game::latency_option(vendor_, runtime);
    const bool on = game::has_option(state, id);
    const bool usable = editor.usable_for(id);
    latency_row_->set_checked(on);
    // Usable or already on is the rule for this switch, the sharpening one and the frame rate one:
    // a setting that cannot work here may still be turned off, but once off it cannot be turned on
    // again. The note explains why even while it is on.
    latency_row_->set_available(usable || on);
    QString note;
    if (!usable) {
        note = qs(editor.why_not(id));
        if (note.isEmpty()) note = QStringLiteral("Not available on this system.");
    }
    latency_row_->set_note(note);
    const bool windows = runtime == launch::Runtime::proton || runtime == launch::Runtime::wine;
    // The value text follows the switch like every other; that DirectX games have Reflex of
    // their own is said beside the title, not as the state of a switch that is off.
    latency_row_->set_value_text(QString());
    if (vendor_ == system::gpu_detect::Vendor::nvidia && latency_row_->subtitle) {
        latency_row_->subtitle->setText(QStringLiteral("DirectX games have it already: turn it on in the game"));
        latency_row_->subtitle->setVisible(windows && !on);
    }
}

void GameGraphicsSection::sync_sharpening(const service::GameEditor& editor, const GameState& state, launch::ToolVendor proton_vendor) {
    const auto& sharpness = state.values.sharpness;
    // Where the game runs: inside a launcher's Flatpak, vkBasalt is the extension's.
    const bool possible = editor.tool_here("vkbasalt") || proton_vendor == launch::ToolVendor::ge ||
                          proton_vendor == launch::ToolVendor::cachy;
    sharpen_row_->set_checked(sharpness.has_value());
    sharpen_row_->set_available(possible || sharpness.has_value());
    sharpen_row_->set_note(possible             ? QString()
                           : editor.in_sandbox() ? qs(editor.tool_reason("vkbasalt"))
                                                 : QStringLiteral("Needs vkBasalt, or GE-Proton / Proton-CachyOS (they include it) — "
                                                                  "see Settings → Optional tools."));
    set_row_visible(sharpness_row_, sharpness.has_value());
    // The slider is moved only while a value exists. Switched off, it is hidden and keeps its old
    // position, which has no effect on the settings.
    if (sharpness) {
        sharpness_row_->set_slider(0, 100, *sharpness, 5);
        sharpness_row_->set_on(true);
    }
}

void GameGraphicsSection::sync_frame_rate(const GameState& state, launch::Runtime runtime) {
    const auto& limit = state.values.fps_limit;
    // A stored limit of 0 counts as no limit, just like an absent one. With 144 the switch is on
    // and the slider stands at 144; with 0 the switch is off and the slider hidden. on_max_fps()
    // makes the same test, so both must change together.
    const bool on = limit && *limit != 0;
    const bool possible = runtime == launch::Runtime::proton || runtime == launch::Runtime::wine;
    fps_row_->set_checked(on);
    fps_row_->set_available(possible || on);
    fps_row_->set_note(possible ? QString()
                                : QStringLiteral("Only for Windows games — use the game's own limiter, or Gamescope's "
                                                 "refresh rate."));
    set_row_visible(max_fps_row_, on);
    if (on) {
        max_fps_row_->set_slider(30, 360, *limit, 1);
        max_fps_row_->set_on(true);
    }
}

void GameGraphicsSection::sync_card(const GameState& state) {
    QComboBox* combo = card_row_->combo();
    const QString target = qs(state.values.gpu.value_or(""));
    // A saved card that is not in the list gets an entry, so the drop-down can show the saved
    // choice instead of none. The next sync finds that entry by its data, so it is added once
    // only.
    if (!target.isEmpty() && combo->findData(target) < 0) {
        combo->addItem(QStringLiteral("Card %1 (not found now)").arg(target), target);
    }
    kit::rows::set_combo(combo, target);
    card_row_->set_on(!target.isEmpty());
    // These two options also decide the card but lie outside this row's setting. They are only
    // pointed out here; the row neither reads them into its choice nor clears them.
    const bool older = game::has_option(state, "amd_prime_offload") || game::has_option(state, "nvidia_prime_offload");
    card_row_->set_note(older ? QStringLiteral("An older setting also picks a card — turn it off under Expert → More settings.")
                              : QString());
}

void GameGraphicsSection::sync_upscale(const service::GameEditor& editor, const GameState& state) {
    QComboBox* combo = upscale_row_->combo();
    const QString key = qs(game::upscale_key(state.gamescope));
    const QString custom = QStringLiteral("custom");
    // "Custom" is offered only while the Gamescope settings match no preset. If the key is custom
    // and the entry is missing (-1), it is added; on the next sync it is found and left alone;
    // once the key is a preset again, it is removed.
    const int custom_at = combo->findData(custom);
    {
        // Adding to or removing from a combo can move its current index and emit signals. They are
        // held back until the list is complete, and the right entry is selected after the block
        // ends.
        const QSignalBlocker blocker(combo);
        if (key == custom && custom_at < 0) combo->addItem(QString::fromUtf8(game::CUSTOM_UPSCALE_TEXT), custom);
        if (key != custom && custom_at >= 0) combo->removeItem(custom_at);
    }
    kit::rows::set_combo(combo, key);
    upscale_row_->set_on(key != QStringLiteral("off"));
    const bool installed = editor.tool_here("gamescope");
    upscale_row_->set_available(installed);
    upscale_row_->set_note(installed ? QString() : qs(editor.tool_reason("gamescope")));
}

// ---- what the rows change ----------------------------------------------------------------------

void GameGraphicsSection::on_profile(int index) {
    const QString key = profile_row_->combo()->itemData(index).toString();
    // Recommended changes nothing in this class: the signal leaves the work to whoever handles
    // Optimize, so both ways in give the same result.
    if (key == QStringLiteral("recommended")) {
        Q_EMIT optimize_asked();
        return;
    }
    // Custom passes through change_ too, with an edit that leaves the state as it is, so whatever
    // change_ does around an edit still happens.
    change_([this, key](GameState& state, const service::GameEditor& editor) {
        if (key != QStringLiteral("default")) return;  // "Custom" is whatever the rows show
        // Default clears the options, the valued settings and Gamescope. The extra launch
        // arguments are separate fields of the state and are not touched, so the user's own text
        // survives.
        state.options.clear();
        state.values = {};
        state.gamescope.reset();
        if (say_) say_(QStringLiteral("All tweaks off — press Save to %1 to keep it.").arg(qs(editor.game().launcher())));
    });
}

void GameGraphicsSection::on_card(int index) {
    change_([this, index](GameState& state, const service::GameEditor&) {
        // The entry is looked up when the edit runs, not when it is made, so the index must still
        // mean the same entry then. Picking the entry without a value clears the setting.
        graphics_take_choice(state.values.gpu, card_row_->combo(), index);
    });
}

void GameGraphicsSection::on_upscale(int index) {
    // The key is read before the change and carried instead of the index, because sync_upscale()
    // can add or remove an entry in this list.
    const std::string key = upscale_row_->combo()->itemData(index).toString().toStdString();
    change_([this, key](GameState& state, const service::GameEditor&) { game::apply_upscale(state, key, *machine_); });
}

void GameGraphicsSection::on_latency(bool on) {
    change_([this, on](GameState& state, const service::GameEditor& editor) {
        switch_and_report(state, editor, game::latency_option(vendor_, editor.game().runtime), on, say_);
    });
}

void GameGraphicsSection::on_sharpening(bool on) {
    change_([on](GameState& state, const service::GameEditor&) {
        if (on) {
            // Switching on starts at 50, where the slider is first placed as well. Switching off
            // drops the value, so a sharpness of 80 turned off and on again comes back as 50.
            state.values.sharpness = 50;
        } else {
            state.values.sharpness.reset();
        }
    });
}

void GameGraphicsSection::on_sharpness(int value) {
    change_([value](GameState& state, const service::GameEditor&) {
        // A drag can stop between steps, so the value is rounded to the nearest 5: 52 gives 54 / 5
        // = 10 and so 50, while 53 gives 55 / 5 = 11 and so 55. The ends 0 and 100 stay as they
        // are. Without a stored value nothing is written, so a moving slider cannot switch
        // sharpening on.
        if (state.values.sharpness) state.values.sharpness = (value + 2) / 5 * 5;
    });
}

void GameGraphicsSection::on_frame_rate(bool on) {
    change_([this, on](GameState& state, const service::GameEditor&) {
        if (on) {
            // The cap starts at the machine's refresh rate: 144 if refresh_hz is 144, and 60 if it
            // is not known.
            state.values.fps_limit = machine_->refresh_hz.value_or(60);
        } else {
            state.values.fps_limit.reset();
        }
    });
}

void GameGraphicsSection::on_max_fps(int value) {
    change_([value](GameState& state, const service::GameEditor&) {
        // A limit that is absent or 0 is off, and moving the slider must not turn it on. No
        // rounding is needed, as the slider's step is 1.
        if (state.values.fps_limit && *state.values.fps_limit != 0) state.values.fps_limit = value;
    });
}

void GameGraphicsSection::on_vsync(int index) {
    change_([this, index](GameState& state, const service::GameEditor&) {
        // An entry with empty data clears present_mode, so nothing is forced; any other entry
        // stores its key, which sync() then selects by.
        graphics_take_choice(state.values.present_mode, vsync_row_->combo(), index);
    });
}

}  // namespace kestrune::ui::pages
