// The game's Proton on the game page: the "Runs With" drop-down or text, the need-Proton box,
// and changing the Proton of a Steam game or a non-Steam game.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/pages/game_state.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace kestrune::ui::pages {

using game::qs;

namespace {

// A tool's display name among Steam's installed tools, or its own name.
QString game_tool_name(const app::GameEditor& editor, const std::string& tool) {
    for (const auto& installed : editor.compat_tools()) {
        if (installed.internal == tool) return qs(installed.display.empty() ? installed.internal : installed.display);
    }
    return qs(tool);
}

}  // namespace

void GamePage::fill_proton() {
    const app::ProtonChoice choice = editor_->proton_for();
    proton_tool_ = choice.tool;
    proton_vendor_ = choice.vendor;
    can_change_ = editor_->can_change_proton();
    compatibility_->set_row_visible(runs_with_row_, !can_change_);
    stats_.at(QStringLiteral("Runs With"))->show_widget(can_change_);
    if (can_change_) {
        fill_proton_combo(choice);
    } else {
        show_fixed_proton(choice);
    }
    fit_stats();
}

void GamePage::show_fixed_proton(const app::ProtonChoice& choice) {
    QString text;
    if (choice.vendor == launch::ToolVendor::native) {
        text = QStringLiteral("Native Linux version");
    } else if (choice.tool) {
        text = qs(*choice.tool);
    } else {
        text = runtime() == launch::Runtime::wine ? QStringLiteral("Wine") : QStringLiteral("Proton");
    }
    runs_with_row_->value->setText(text);
    rows::StatBox* box = stats_.at(QStringLiteral("Runs With"));
    box->set(text, theme::proton_colour(choice.vendor));
    const QString help = QStringLiteral("%1 chooses this. Change it there if you need to.").arg(launcher());
    runs_with_row_->set_help(help.toHtmlEscaped());
    box->setToolTip(help);
    need_proton_->hide();
    best_tool_.reset();
}

void GamePage::fill_proton_combo(const app::ProtonChoice& choice) {
    const bool shortcut = game_->source == games::Source::shortcut;
    const QSignalBlocker blocker(proton_combo_);
    proton_combo_->clear();
    QString first = QStringLiteral("Not set (Linux program)");
    if (!shortcut) {
        const auto fallback = editor_->steam_default_tool();
        first = fallback ? QStringLiteral("Steam default (%1)").arg(game_tool_name(*editor_, *fallback))
                         : QStringLiteral("Steam default");
    }
    proton_combo_->addItem(first);
    for (const auto& tool : editor_->compat_tools()) {
        proton_combo_->addItem(qs(tool.display.empty() ? tool.internal : tool.display), qs(tool.internal));
    }
    int selected = 0;
    if (choice.tool) {
        selected = proton_combo_->findData(qs(*choice.tool));
        if (selected < 0) {
            proton_combo_->addItem(qs(*choice.tool), qs(*choice.tool));
            selected = proton_combo_->count() - 1;
        }
    }
    proton_combo_->setCurrentIndex(selected);
    proton_combo_->setEnabled(games_.launcher_homes().steam_root.has_value());

    QString colour = theme::proton_colour(choice.vendor);
    if (choice.vendor == launch::ToolVendor::none) {
        colour = theme::P(u"warning");
        proton_combo_->setItemText(selected, QStringLiteral("Proton not set"));
    }
    proton_combo_->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("QComboBox#statCombo { color: %1; }").arg(colour));
    proton_combo_->setToolTip(shortcut ? QStringLiteral("Which Proton runs this program. Windows games need Proton, Linux "
                                                        "programs don't.")
                                       : QStringLiteral("Which Proton runs this game. The Steam default is fine for most "
                                                        "games. Steam has to be closed to change it — you'll be asked."));
    stats_.at(QStringLiteral("Runs With"))->setToolTip({});

    best_tool_ = choice.vendor == launch::ToolVendor::none ? editor_->best_proton() : std::nullopt;
    need_proton_->setVisible(best_tool_.has_value());
    if (best_tool_) {
        need_banner_->setText(QStringLiteral("⚠  <b>%1</b> is a Windows game, but Steam isn't set to run it with Proton, so "
                                             "it won't start.")
                                  .arg(name_.toHtmlEscaped()));
        need_button_->setText(QStringLiteral("Use %1").arg(game_tool_name(*editor_, *best_tool_)));
    }
}

void GamePage::on_proton_chosen(int index) {
    const QVariant value = proton_combo_->itemData(index);
    change_proton(value.isValid() ? std::optional<std::string>(value.toString().toStdString()) : std::nullopt);
}

void GamePage::use_best_proton() {
    if (best_tool_) change_proton(best_tool_);
}

void GamePage::change_proton(const std::optional<std::string>& target) {
    if (!editor_) return;
    // Taken before the wait for Steam, which lets the window run on.
    app::GameEditor editor = *editor_;
    const quint64 generation = generation_;
    const QString name = name_;
    try {
        if (editor.proton_for().tool == target) return;
    } catch (const std::exception&) {
        return;
    }
    if (!desktop::ensure_closed(this, {app::Launcher::steam}, games_.launcher_homes().steam_root)) {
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
    QString choice = target ? game_tool_name(editor, *target) : QString();
    if (same_game(generation)) {
        after_proton_change();
        choice = proton_combo_->currentText();
    }
    if (changed) say(QStringLiteral("✓  %1 now uses %2.").arg(name, choice));
}

// A new Proton may change the game's runtime, which options fit, and the recommendation.
void GamePage::after_proton_change() {
    try {
        game_ = editor_->game();
        fill_proton();
        rebuild_expert(editor_->recommended());
        has_recommendation_ = editor_->has_recommendation();
        optimize_btn_->setEnabled(has_recommendation_);
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
    sync();
}

}  // namespace kestrune::ui::pages
