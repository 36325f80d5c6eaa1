// The game's Proton on the game page: what the header and the Advanced rows show of it, and
// changing the Proton of a Steam game or a non-Steam game past a running Steam, or the Wine or
// Proton build of a Heroic game past a running Heroic, or of a Lutris game.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/pages/game_advanced_section.h"
#include "kestrune/ui/pages/game_header_section.h"
#include "kestrune/ui/pages/game_state.h"

namespace kestrune::ui::pages {

using game::qs;

void GamePage::fill_proton() {
    const service::ProtonChoice choice = editor_->proton_for();
    proton_vendor_ = choice.vendor;
    proton_changeable_ = editor_->can_change_proton();
    if (proton_changeable_) {
        advanced_->show_proton_choice();
        // A Heroic or Lutris game's build is in that launcher's own files, whatever Steam does.
        const bool in_steam = service::games::in_steam(game_->source);
        header_->show_proton_choice(*editor_, choice, game_->source == service::games::Source::shortcut,
                                    !in_steam || games_.launcher_homes().steam_root.has_value(), name_);
        header_->add_install_offers(proton_offers());
        return;
    }
    const QString text = game::fixed_proton_text(choice, runtime());
    const QString help = QStringLiteral("%1 chooses this. Change it there if you need to.").arg(launcher());
    advanced_->show_fixed_proton(text, help);
    header_->show_fixed_proton(text, kit::theme::proton_colour(choice.vendor), help);
}

// `tool` is the entry's internal name; invalid for the entry without one.
void GamePage::change_proton(const QVariant& tool) {
    if (!editor_) return;
    if (tool.toString().startsWith(QStringLiteral("install:"))) {
        fill_proton();  // the drop-down shows the game's build until the new one is in place
        install_proton(tool.toString().mid(8));
        return;
    }
    const std::optional<std::string> target =
        tool.isValid() ? std::optional<std::string>(tool.toString().toStdString()) : std::nullopt;
    // Taken before the wait for Steam, which lets the window run on.
    service::GameEditor editor = *editor_;
    const quint64 generation = edit_.generation();
    const QString name = name_;
    try {
        if (editor.chosen_tool() == target) return;
    } catch (const std::exception&) {
        return;
    }
    // Steam for a game in Steam, Heroic for one of Heroic's; Lutris reads its files afresh.
    if (!desktop::ensure_closed(this, editor.needs_closing(), games_.launcher_homes().steam_root)) {
        if (same_game(generation)) fill_proton();
        return;
    }
    bool changed = true;
    try {
        editor.set_proton(target);
    } catch (const std::exception& error) {
        changed = false;
        dialogs::critical(this, QStringLiteral("Could not change Proton"), qs(error.what()));
    }
    QString choice = target ? game::tool_name(editor, *target) : QString();
    if (same_game(generation)) {
        after_proton_change();
        choice = header_->proton_text();
    }
    if (changed) say(QStringLiteral("✓  %1 now uses %2.").arg(name, choice));
}

void GamePage::refresh_proton() {
    if (!editor_) return;
    try {
        game_ = editor_->game();
        fill_proton();
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
}

// A new Proton may change the game's runtime, which options fit, and the recommendation.
void GamePage::after_proton_change() {
    try {
        game_ = editor_->game();
        fill_proton();
        rebuild_expert();
        header_->enable_optimize(editor_->has_recommendation());
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
    sync();
}

}  // namespace kestrune::ui::pages
