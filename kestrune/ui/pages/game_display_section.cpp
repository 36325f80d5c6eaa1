// The Display section of the game page: its rows and help texts, the fixed entries of the
// gamescope drop-downs, how the rows show the settings and what each changes in them.

#include "kestrune/ui/pages/game_display_section.h"

#include "kestrune/ui/pages/game_state.h"
#include "kestrune/ui/words.h"

#include <QComboBox>
#include <QStringList>

#include <set>

namespace kestrune::ui::pages {

using game::qs;
using launch::GameState;
using launch::Gamescope;
using kit::rows::Row;
using kit::rows::RowLook;

namespace {

// "2560x1440" as width and height; absent for anything else.
std::optional<std::pair<int, int>> display_parse_size(const QString& text) {
    // Splitting keeps empty parts, so "1920x" still gives two parts and fails only at the number
    // check below. An empty string gives one part and is turned down here, which is how the "Same
    // as screen" entry comes out as no size. The separator is a lower-case "x" only.
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2) return std::nullopt;
    bool w_ok = false, h_ok = false;
    const int w = parts[0].toInt(&w_ok);
    const int h = parts[1].toInt(&h_ok);
    if (!w_ok || !h_ok) return std::nullopt;
    return std::make_pair(w, h);
}

}  // namespace

// The groups are built from the members, not the parameters, because those have been moved from by
// then. This relies on the header declaring machine_ and change_ before groups_, as members are
// initialised in declaration order.
GameDisplaySection::GameDisplaySection(std::shared_ptr<const service::Machine> machine, Change change, Status say,
                                       QWidget* parent)
    : Section(QStringLiteral("Display"), kit::rows::SectionLook::stack, {}, parent),
      machine_(std::move(machine)),
      change_(std::move(change)),
      groups_(this, change_, std::move(say), machine_) {
    // The refresh rate is shown only as an addition to the resolution: without a preferred
    // resolution the section gets no side text, even when the rate is known.
    if (machine_->preferred_res) {
        QString side = game::shown_size(qs(*machine_->preferred_res));
        if (machine_->refresh_hz) side += QStringLiteral(" · %1 Hz").arg(*machine_->refresh_hz);
        set_side_text(side);
    }
    groups_.add(this, "display", QStringLiteral("Native Wayland"),
                QStringLiteral("Runs the game as a Wayland window instead of through XWayland — better frame pacing and "
                               "lower input lag. Needs GE-Proton or Proton-CachyOS (Valve's Proton has no Wayland driver) "
                               "and a Wayland desktop."));
    groups_.add(this, "hdr", QStringLiteral("HDR"),
                QStringLiteral("Richer colours and brighter highlights on an HDR screen, in DirectX games. Needs HDR turned "
                               "on in your desktop, plus Native Wayland (GE-Proton / Proton-CachyOS) or Gamescope with HDR. "
                               "Proton-CachyOS and GE-Proton also turn HDR on by themselves on Wayland."));
    groups_.add(this, "overlay", QString::fromLatin1(words::OVERLAY),
                QStringLiteral("Shows frame rate, temperatures and usage on top of the game (MangoHud). Right Shift + F12 "
                               "hides it while playing."));
    // This switch stands apart from the groups above because it creates or removes the whole
    // gamescope part of the settings, which the sub-rows then edit.
    gamescope_row_ = add_toggle_row(this, QStringLiteral("Gamescope"),
                                    QStringLiteral("Runs the game inside Gamescope for an exact resolution and refresh "
                                                   "rate, upscaling and HDR, whatever the game supports."),
                                    {}, RowLook::section, [this](bool on) { on_gamescope(on); });
    build_gamescope_rows();
}

// The drop-downs listen to activated, which Qt emits only when the user picks an entry. Filling
// the lists or selecting an entry during a sync therefore does not come back as a change of the
// settings.
void GameDisplaySection::build_gamescope_rows() {
    screen_row_ = add_combo_row(this, QStringLiteral("Screen Resolution"), {}, RowLook::section_sub);
    connect(screen_row_->combo(), &QComboBox::activated, this, &GameDisplaySection::on_screen_size);
    render_row_ = add_combo_row(this, QStringLiteral("Game Resolution"), QStringLiteral("Lower than your screen = upscaling."),
                                RowLook::section_sub);
    connect(render_row_->combo(), &QComboBox::activated, this, &GameDisplaySection::on_game_size);
    refresh_row_ = add_combo_row(this, QStringLiteral("Refresh Rate"), {}, RowLook::section_sub);
    connect(refresh_row_->combo(), &QComboBox::activated, this, &GameDisplaySection::on_refresh);
    fsr_row_ = add_toggle_row(this, QString::fromLatin1(words::GAMESCOPE_FSR),
                              QStringLiteral("Sharpens when the game resolution is lower than the screen."), {},
                              RowLook::section_sub, [this](bool on) { on_fsr(on); });
    fullscreen_row_ = add_toggle_row(this, QStringLiteral("Fullscreen"), {}, {}, RowLook::section_sub,
                                     [this](bool on) { on_fullscreen(on); });
    hdr_row_ = add_toggle_row(this, QStringLiteral("HDR in Gamescope"), {}, {}, RowLook::section_sub,
                              [this](bool on) { on_hdr(on); });
    // The lists can be filled only once the three drop-down rows exist. The sub-rows then stay
    // hidden until a sync finds gamescope in the game's settings.
    fill_gamescope_lists();
    for (Row* row : {screen_row_, render_row_, refresh_row_, fsr_row_, fullscreen_row_, hdr_row_}) set_row_visible(row, false);
}

void GameDisplaySection::fill_gamescope_lists() {
    // The entry carries an empty string instead of a size. on_game_size cannot parse that and
    // clears the render size, and a sync looks for the same empty string when no render width is
    // set.
    render_row_->combo()->addItem(QStringLiteral("Same as screen"), QString());
    for (const auto& resolution : machine_->resolutions) {
        const QString value = qs(resolution);
        screen_row_->combo()->addItem(game::shown_size(value), value);
        render_row_->combo()->addItem(game::shown_size(value), value);
    }
    // The set merges the fixed rates with those of the screen, drops duplicates and sorts them
    // ascending. sync_gamescope_lists counts on that order when it inserts a rate the list lacks.
    std::set<int> rates(game::RATES.begin(), game::RATES.end());
    rates.insert(machine_->screen_rates.begin(), machine_->screen_rates.end());
    for (int rate : rates) refresh_row_->combo()->addItem(QStringLiteral("%1 Hz").arg(rate), rate);
}

// ---- showing the settings --------------------------------------------------------------------

void GameDisplaySection::sync(const service::GameEditor& editor, const GameState& state) {
    groups_.sync(editor, state);
    sync_gamescope(editor, state);
}

void GameDisplaySection::sync_gamescope(const service::GameEditor& editor, const GameState& state) {
    const bool present = state.gamescope.has_value();
    // Where the game runs: inside a Flatpak launcher gamescope comes from an extension.
    const bool installed = editor.tool_here("gamescope");
    gamescope_row_->set_checked(present);
    // A game that already has gamescope settings keeps a usable switch even where the tool is not
    // installed, so that gamescope can still be switched off. The note then gives the reason it
    // cannot be used.
    gamescope_row_->set_available(installed || present);
    gamescope_row_->set_note(installed ? QString() : qs(editor.tool_reason("gamescope")));
    for (Row* row : {screen_row_, render_row_, refresh_row_, fsr_row_, fullscreen_row_, hdr_row_}) set_row_visible(row, present);
    // The lists are synced only when the settings exist, since the optional is dereferenced here.
    // Without them the hidden sub-rows keep what they last showed.
    if (present) sync_gamescope_lists(*state.gamescope);
}

void GameDisplaySection::sync_gamescope_lists(const Gamescope& gamescope) {
    // Sizes and rates the lists lack are added, and stay for later games.
    QComboBox* screen = screen_row_->combo();
    // The size stays empty unless both width and height are set, and an empty size is never added
    // as an entry. A size the machine did not report is appended at the end of the list.
    QString size;
    if (gamescope.output_w && gamescope.output_h) size = game::size_text(*gamescope.output_w, *gamescope.output_h);
    if (!size.isEmpty() && screen->findData(size) < 0) screen->addItem(game::shown_size(size), size);
    kit::rows::set_combo(screen, size);

    QComboBox* render = render_row_->combo();
    QString render_size;
    // Unlike the screen size, a width alone is enough here: a missing height is passed on as 0, so
    // a width of 1280 without a height becomes the size text of 1280 and 0.
    if (gamescope.render_w) render_size = game::size_text(*gamescope.render_w, gamescope.render_h.value_or(0));
    if (!render_size.isEmpty() && render->findData(render_size) < 0) render->addItem(game::shown_size(render_size), render_size);
    kit::rows::set_combo(render, render_size);

    QComboBox* refresh = refresh_row_->combo();
    if (gamescope.refresh && refresh->findData(*gamescope.refresh) < 0) {
        // Finds the first entry that is not below the rate, which keeps the list ascending. With
        // 60, 120 and 144 listed, a rate of 100 stops at index 1 and goes between 60 and 120; a
        // rate above them all goes to the end.
        int at = 0;
        while (at < refresh->count() && refresh->itemData(at).toInt() < *gamescope.refresh) ++at;
        refresh->insertItem(at, QStringLiteral("%1 Hz").arg(*gamescope.refresh), *gamescope.refresh);
    }
    // An invalid QVariant stands for "no rate set", so that absence is not mistaken for a rate of
    // 0.
    kit::rows::set_combo(refresh, gamescope.refresh ? QVariant(*gamescope.refresh) : QVariant());

    fsr_row_->set_checked(gamescope.fsr);
    fullscreen_row_->set_checked(gamescope.fullscreen);
    hdr_row_->set_checked(gamescope.hdr);
    // A gamescope without HDR refuses the flag and the game would not start.
    const QString hdr_reason = qs(machine_->gamescope_hdr_reason());
    // With a reason against HDR the row stays available only while HDR is on, so a setting made
    // earlier can still be switched off but not on again.
    hdr_row_->set_available(hdr_reason.isEmpty() || gamescope.hdr);
    hdr_row_->set_note(hdr_reason);
    for (Row* row : {screen_row_, render_row_, refresh_row_}) row->set_on(true);
}

// ---- what the rows change ----------------------------------------------------------------------

void GameDisplaySection::change_gamescope(std::function<void(Gamescope&)> edit) {
    // The edit is moved into the callback, so it does not depend on this call's argument staying
    // alive. Without gamescope settings it does nothing: a sub-row can alter them but never create
    // them, which is left to on_gamescope.
    change_([edit = std::move(edit)](GameState& state, const service::GameEditor&) {
        if (state.gamescope) edit(*state.gamescope);
    });
}

void GameDisplaySection::on_gamescope(bool on) {
    // Switching on starts from the defaults for this machine and switching off drops every
    // gamescope setting, so off and on again gives the defaults, not the earlier choices.
    change_([this, on](GameState& state, const service::GameEditor&) {
        if (on) {
            state.gamescope = game::gamescope_defaults(*machine_);
        } else {
            state.gamescope.reset();
        }
    });
}

void GameDisplaySection::on_screen_size(int index) {
    QString value = screen_row_->combo()->itemData(index).toString();
    // An entry without data, or an index outside the list, falls back to 1920x1080. Text that is
    // there but is not a size leaves the settings as they are.
    if (value.isEmpty()) value = QStringLiteral("1920x1080");
    const auto size = display_parse_size(value);
    change_gamescope([size](Gamescope& gamescope) {
        if (!size) return;
        gamescope.output_w = size->first;
        gamescope.output_h = size->second;
    });
}

void GameDisplaySection::on_game_size(int index) {
    // Here a failed parse has a meaning: "Same as screen" carries no size, so width and height are
    // both cleared. They are set or cleared together, so no half of an older size remains.
    const auto size = display_parse_size(render_row_->combo()->itemData(index).toString());
    change_gamescope([size](Gamescope& gamescope) {
        if (size) {
            gamescope.render_w = size->first;
            gamescope.render_h = size->second;
        } else {
            gamescope.render_w.reset();
            gamescope.render_h.reset();
        }
    });
}

void GameDisplaySection::on_refresh(int index) {
    // toInt returns 0 when the entry holds no number. The flag keeps that 0 out of the settings,
    // and the earlier rate stays.
    bool ok = false;
    const int rate = refresh_row_->combo()->itemData(index).toInt(&ok);
    change_gamescope([ok, rate](Gamescope& gamescope) {
        if (ok) gamescope.refresh = rate;
    });
}

void GameDisplaySection::on_fsr(bool on) {
    change_gamescope([on](Gamescope& gamescope) { gamescope.fsr = on; });
}

void GameDisplaySection::on_fullscreen(bool on) {
    change_gamescope([on](Gamescope& gamescope) { gamescope.fullscreen = on; });
}

void GameDisplaySection::on_hdr(bool on) {
    change_gamescope([on](Gamescope& gamescope) { gamescope.hdr = on; });
}

}  // namespace kestrune::ui::pages
