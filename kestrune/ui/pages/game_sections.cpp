// The Graphics and Display sections of the game page: their rows, help texts and the fixed
// entries of their drop-downs.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <set>

namespace kestrune::ui::pages {

using game::qs;
using rows::Row;
using rows::RowKind;
using rows::RowLook;
using rows::Section;

namespace {

// Every vendor other than NVIDIA and Intel gets the FSR 4 text, not AMD alone.
QString game_upscaler_subtitle(gpu_detect::Vendor vendor) {
    if (vendor == gpu_detect::Vendor::nvidia) return QStringLiteral("Newest DLSS (PROTON_DLSS_UPGRADE)");
    if (vendor == gpu_detect::Vendor::intel) return QStringLiteral("Newest XeSS (PROTON_XESS_UPGRADE)");
    return QStringLiteral("FSR 4 upgrade (PROTON_FSR4_UPGRADE)");
}

Row* game_combo_row(Section* section, const QString& title, const QString& help, RowLook look = RowLook::section) {
    return section->add(new Row(title, help.toHtmlEscaped(), {}, RowKind::combo, look));
}

}  // namespace

// One handler serves all group rows: the lambda keeps a copy of the group's id and passes it to
// on_group with the new position. The row is also noted in groups_, in creation order, so that it
// can be found by its id later.
Row* GamePage::add_group_row(Section* section, const std::string& group, const QString& title, const QString& help,
                             const QString& subtitle) {
    auto* row = section->add(new Row(title, help.toHtmlEscaped(), subtitle));
    row->setProperty("group", qs(group));
    connect(row->toggle(), &widgets::ToggleSwitch::toggled, this, [this, group](bool on) { on_group(group, on); });
    groups_.emplace_back(group, row);
    return row;
}

// For switches with a handler of their own, unlike the group rows, which share on_group. `sub`
// picks the look of a row that belongs to the one above it.
Row* GamePage::add_toggle(Section* section, const QString& title, const QString& help, const QString& subtitle,
                          void (GamePage::*handler)(bool), bool sub) {
    auto* row = section->add(new Row(title, help.toHtmlEscaped(), subtitle, RowKind::toggle,
                                     sub ? RowLook::section_sub : RowLook::section));
    connect(row->toggle(), &widgets::ToggleSwitch::toggled, this, handler);
    return row;
}

// Reads machine_ and vendor_ while building, so both must be set before this is called. Rows are
// added from top to bottom, which makes the order of the calls the order on the page.
QWidget* GamePage::build_graphics() {
    graphics_ = new Section(QStringLiteral("Graphics"), rows::SectionLook::stack, QStringLiteral("Global Graphics  →"));
    connect(graphics_, &Section::action, this, &GamePage::go_graphics);

    profile_row_ = game_combo_row(graphics_, QStringLiteral("Graphics Profile"),
                                  QStringLiteral("Recommended uses the community's settings for this game and your graphics "
                                                 "card (the same as ✦ Optimize). Default turns every tweak off. Custom is "
                                                 "whatever you pick yourself."));
    // Each entry carries a key as its data beside the text shown, so the wording can change
    // without touching the key.
    profile_row_->combo()->addItem(QStringLiteral("Default"), QStringLiteral("default"));
    profile_row_->combo()->addItem(QStringLiteral("✦ Recommended"), QStringLiteral("recommended"));
    profile_row_->combo()->addItem(QStringLiteral("Custom"), QStringLiteral("custom"));
    // activated fires only when the user picks an entry, not when code sets the current one.
    // Showing a game's stored choice therefore does not come back as an edit; currentIndexChanged
    // would do that.
    connect(profile_row_->combo(), &QComboBox::activated, this, &GamePage::on_profile);

    card_row_ = game_combo_row(graphics_, QStringLiteral("Graphics Card"),
                               QStringLiteral("Which graphics card runs this game. Some games pick the slow built-in one by "
                                              "themselves — choose High performance to fix that. Power saving uses less "
                                              "battery."));
    for (const auto& [target, text] : machine_->gpu_choices()) {
        card_row_->combo()->addItem(qs(text), qs(target));
        // The tooltip names the actual card behind a choice. An entry with an empty target gets
        // none, and count() - 1 is the entry added just above.
        if (const auto card = machine_->card_for_target(target); card && !target.empty()) {
            card_row_->combo()->setItemData(card_row_->combo()->count() - 1, qs(card->name), Qt::ToolTipRole);
        }
    }
    connect(card_row_->combo(), &QComboBox::activated, this, &GamePage::on_card);
    // On a machine that is not hybrid the row is hidden rather than left out, so card_row_ and its
    // drop-down can be used without a null check.
    graphics_->set_row_visible(card_row_, machine_->hybrid());

    const auto upscaler = game::vendor_text("upscaler", vendor_);
    // The title and help come from the vendor's texts, but the group's id stays "upscaler" on
    // every card.
    add_group_row(graphics_, "upscaler", upscaler.title, upscaler.help, game_upscaler_subtitle(vendor_));
    const auto framegen = game::vendor_text("framegen", vendor_);
    add_group_row(graphics_, "framegen", framegen.title, framegen.help,
                  vendor_ == gpu_detect::Vendor::amd ? QStringLiteral("FSR 4 ML frame generation (PROTON_MLFG_UPGRADE)")
                                                     : QString());

    upscale_row_ = game_combo_row(graphics_, QStringLiteral("Super Resolution"),
                                  QStringLiteral("Renders the game at a lower resolution and upscales it to your screen with "
                                                 "FSR in Gamescope — more FPS in any game, for a small loss in sharpness."));
    for (const auto& entry : game::UPSCALE) upscale_row_->combo()->addItem(QString::fromUtf8(entry.text), QString::fromUtf8(entry.key));
    connect(upscale_row_->combo(), &QComboBox::activated, this, &GamePage::on_upscale);

    const auto latency = game::vendor_text("latency", vendor_);
    latency_row_ = add_toggle(graphics_, latency.title, latency.help,
                              vendor_ == gpu_detect::Vendor::nvidia ? QString() : QStringLiteral("low_latency_layer"),
                              &GamePage::on_latency);
    // Called here so that sharpening, the frame rate cap and vertical sync come after the latency
    // row and before the provenance label.
    build_graphics_values(graphics_);

    provenance_ = widgets::label({}, QStringLiteral("dim"), true);
    provenance_->setContentsMargins(4, 6, 0, 0);
    // A plain label, not a Row, so it goes straight into the section's layout; added last, it sits
    // below the rows.
    graphics_->rows_lay->addWidget(provenance_);
    return graphics_;
}

// Adds two switches, each followed by the slider that belongs to it, and then the vertical sync
// drop-down. All rows are created whatever the card; only their visibility differs.
void GamePage::build_graphics_values(Section* section) {
    sharpen_row_ = add_toggle(section, QStringLiteral("Image Sharpening"),
                              QStringLiteral("Makes the picture crisper, especially with upscaling. Uses vkBasalt's AMD "
                                             "FidelityFX CAS."),
                              {}, &GamePage::on_sharpening);
    sharpness_row_ = section->add(new Row(QStringLiteral("Sharpness (%)"), {}, {}, RowKind::slider, RowLook::section_sub));
    sharpness_row_->set_slider(0, 100, 50, 5);
    // Unlike the drop-downs' activated, valueChanged also fires when code moves the slider to a
    // new value, so on_sharpness can run without the user having touched it. The same holds for
    // on_max_fps below.
    connect(sharpness_row_->slider(), &QSlider::valueChanged, this, &GamePage::on_sharpness);

    // Only the title depends on the vendor; the switch, its help and its handler are the same for
    // all.
    fps_row_ = add_toggle(section,
                          vendor_ == gpu_detect::Vendor::nvidia ? QStringLiteral("Max Frame Rate")
                                                                : QStringLiteral("Frame Rate Target Control"),
                          QStringLiteral("Caps the frame rate so the game runs cooler, quieter and with steadier frame "
                                         "times. Works in DirectX games (most Windows games)."),
                          QStringLiteral("Limit your peak FPS to a steady rate."), &GamePage::on_frame_rate);
    max_fps_row_ = section->add(new Row(QStringLiteral("Max FPS"), {}, {}, RowKind::slider, RowLook::section_sub));
    max_fps_row_->set_slider(30, 360, 60, 1);
    connect(max_fps_row_->slider(), &QSlider::valueChanged, this, &GamePage::on_max_fps);

    vsync_row_ = game_combo_row(section, QStringLiteral("Wait for Vertical Refresh"),
                                QStringLiteral("Forces vertical sync on or off. Enhanced Sync shows the newest frame without "
                                               "tearing and with less lag than vsync."));
    for (const auto& entry : game::VSYNC) vsync_row_->combo()->addItem(QString::fromUtf8(entry.text), QString::fromUtf8(entry.key));
    connect(vsync_row_->combo(), &QComboBox::activated, this, &GamePage::on_vsync);
    // Shown for AMD and Intel alone; for any other vendor the row exists but stays hidden.
    section->set_row_visible(vsync_row_, vendor_ == gpu_detect::Vendor::amd || vendor_ == gpu_detect::Vendor::intel);
    // Both sliders start hidden, since no game's settings have been applied to them at this point.
    section->set_row_visible(sharpness_row_, false);
    section->set_row_visible(max_fps_row_, false);
}

QWidget* GamePage::build_display() {
    display_ = new Section(QStringLiteral("Display"));
    // The side text needs a preferred resolution; a known refresh rate alone shows nothing. At 144
    // Hz, " · 144 Hz" is added after the size.
    if (machine_->preferred_res) {
        QString side = game::shown_size(qs(*machine_->preferred_res));
        if (machine_->refresh_hz) side += QStringLiteral(" · %1 Hz").arg(*machine_->refresh_hz);
        display_->set_side_text(side);
    }
    // The second argument is the group's id that on_group receives, not a text for the user: the
    // id "display" stands behind the row titled Native Wayland.
    add_group_row(display_, "display", QStringLiteral("Native Wayland"),
                  QStringLiteral("Runs the game as a Wayland window instead of through XWayland — better frame pacing and "
                                 "lower input lag. Needs GE-Proton or Proton-CachyOS (Valve's Proton has no Wayland driver) "
                                 "and a Wayland desktop."));
    add_group_row(display_, "hdr", QStringLiteral("HDR"),
                  QStringLiteral("Richer colours and brighter highlights on an HDR screen, in DirectX games. Needs HDR turned "
                                 "on in your desktop, plus Native Wayland (GE-Proton / Proton-CachyOS) or Gamescope with HDR. "
                                 "Proton-CachyOS and GE-Proton also turn HDR on by themselves on Wayland."));
    add_group_row(display_, "overlay", QStringLiteral("Performance Overlay"),
                  QStringLiteral("Shows frame rate, temperatures and usage on top of the game (MangoHud). Right Shift + F12 "
                                 "hides it while playing."));
    // Gamescope is no group row: it has its own handler, and the rows for its details follow right
    // below it.
    gamescope_row_ = add_toggle(display_, QStringLiteral("Gamescope"),
                                QStringLiteral("Runs the game inside Gamescope for an exact resolution and refresh rate, "
                                               "upscaling and HDR, whatever the game supports."),
                                {}, &GamePage::on_gamescope);
    build_gamescope_rows(display_);
    return display_;
}

// The three drop-downs are created empty and filled afterwards by fill_gamescope_lists.
void GamePage::build_gamescope_rows(Section* section) {
    screen_row_ = game_combo_row(section, QStringLiteral("Screen Resolution"), {}, RowLook::section_sub);
    connect(screen_row_->combo(), &QComboBox::activated, this, &GamePage::on_gamescope_size);
    render_row_ = game_combo_row(section, QStringLiteral("Game Resolution"), QStringLiteral("Lower than your screen = upscaling."),
                                 RowLook::section_sub);
    connect(render_row_->combo(), &QComboBox::activated, this, &GamePage::on_game_resolution);
    refresh_row_ = game_combo_row(section, QStringLiteral("Refresh Rate"), {}, RowLook::section_sub);
    connect(refresh_row_->combo(), &QComboBox::activated, this, &GamePage::on_refresh);
    fsr_row_ = add_toggle(section, QStringLiteral("FSR Upscaling Filter"),
                          QStringLiteral("Sharpens when the game resolution is lower than the screen."), {},
                          &GamePage::on_gamescope_fsr, true);
    fullscreen_row_ = add_toggle(section, QStringLiteral("Fullscreen"), {}, {}, &GamePage::on_fullscreen, true);
    hdr_row_ = add_toggle(section, QStringLiteral("HDR in Gamescope"), {}, {}, &GamePage::on_gamescope_hdr, true);
    // Has to come after the three drop-down rows are created, because it goes through their
    // pointers.
    fill_gamescope_lists();
    // Hidden from the start, like the sliders in the Graphics section. A row added to this group
    // belongs in this list too, or it would show at once.
    for (Row* row : {screen_row_, render_row_, refresh_row_, fsr_row_, fullscreen_row_, hdr_row_}) {
        section->set_row_visible(row, false);
    }
}

void GamePage::fill_gamescope_lists() {
    // The empty string as data marks "Same as screen". Only the game's list has this entry, so the
    // same resolution sits one place further down there: first in the screen's list, second in the
    // game's.
    render_row_->combo()->addItem(QStringLiteral("Same as screen"), QString());
    for (const auto& resolution : machine_->resolutions) {
        const QString value = qs(resolution);
        screen_row_->combo()->addItem(game::shown_size(value), value);
        render_row_->combo()->addItem(game::shown_size(value), value);
    }
    // The set merges the fixed rates with the screen's own, drops duplicates and sorts them
    // upwards. If both hold 60 and only the screen has 75, the list shows 60 once and 75 after it.
    std::set<int> rates(game::RATES.begin(), game::RATES.end());
    rates.insert(machine_->screen_rates.begin(), machine_->screen_rates.end());
    // The data is the rate as a number, not as text, so a lookup in this list has to use an int.
    for (int rate : rates) refresh_row_->combo()->addItem(QStringLiteral("%1 Hz").arg(rate), rate);
}

}  // namespace kestrune::ui::pages
