// Optimize, Undo, saving, launching and the troubleshooting buttons of the game page.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QDesktopServices>
#include <QTextEdit>
#include <QUrl>

namespace kestrune::ui::pages {

using game::qs;

void GamePage::optimize() {
    if (!editor_) return;
    const launch::Recommendation recommendation = editor_->recommendation();
    if (game::state_empty(recommendation.state)) {
        sync();
        return;
    }
    game::apply_recommendation(state_, recommendation.state);
    sync();
    QString text = QStringLiteral("✦  Recommended settings picked — press Save to %1 to keep them.").arg(launcher());
    if (const auto left_out = static_cast<int>(recommendation.left_out.size())) {
        text += left_out == 1 ? QStringLiteral(" 1 profile entry was not applied.")
                              : QStringLiteral(" %1 profile entries were not applied.").arg(left_out);
    }
    say(text);
}

void GamePage::undo() {
    if (!editor_) return;
    try {
        state_ = editor_->read_game();
        clean_state_ = state_;
    } catch (const std::exception& error) {
        say(qs(error.what()));
        return;
    }
    sync();
    say(QStringLiteral("Changes undone."));
}

std::optional<GamePage::SaveJob> GamePage::save_job() const {
    if (!editor_ || !game_) return std::nullopt;
    return SaveJob{*editor_, state_, stored_, generation_, key_, name_, launcher()};
}

bool GamePage::save() {
    // Everything the write needs is taken now: while we wait for the launcher to close the
    // window keeps running, and the page may have moved on by the time it has gone.
    const auto job = save_job();
    if (!job) return false;
    std::vector<app::Launcher> launchers;
    try {
        launchers = job->editor.needs_closing();
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not save"),
                          QStringLiteral("%1's settings for this game could not be written:\n\n%2").arg(job->launcher, qs(error.what())));
        return false;
    }
    if (!desktop::ensure_closed(this, launchers, games_.launcher_homes().steam_root)) return false;
    return write_job(*job);
}

bool GamePage::write_job(const SaveJob& job) {
    try {
        app::GameEditor editor = job.editor;
        app::SaveOutcome outcome = editor.save(job.state, job.stored);
        if (!outcome.written) {
            changed_elsewhere(job);
            return false;
        }
        if (same_game(job.generation)) {
            baseline_ = qs(outcome.preview);
            resave_ = false;
            clean_state_ = job.state;
            stored_ = std::move(outcome.now);
            refresh_history();
            sync();
        }
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not save"),
                          QStringLiteral("%1's settings for this game could not be written:\n\n%2").arg(job.launcher, qs(error.what())));
        return false;
    }
    Q_EMIT saved(job.key);
    say(QStringLiteral("✓  Saved %1. Press Launch Game or start it from %2.").arg(job.name, job.launcher));
    return true;
}

// The launcher's copy is the newer one when it changed after the page read it (edited in the
// launcher meanwhile): the save wrote nothing, since ours would throw that away, and the page
// shows theirs instead.
void GamePage::changed_elsewhere(const SaveJob& job) {
    if (same_game(job.generation)) load(key_, name_, cover_, hero_);
    dialogs::warning(this, QStringLiteral("Not saved"),
                     QStringLiteral("The settings of %1 were changed in %2 after this page read them, so nothing was "
                                    "written. The page now shows them as %2 has them; make your changes again and save.")
                         .arg(job.name, job.launcher));
    say(QStringLiteral("%1 was changed in %2 — shown again, nothing saved.").arg(job.name, job.launcher));
}

void GamePage::launch() {
    const auto job = save_job();
    if (!job) return;
    if (is_dirty()) {
        const int choice = dialogs::choose(
            this, QMessageBox::Question, QStringLiteral("Save before playing?"),
            QStringLiteral("You changed settings for <b>%1</b>. Save them first?").arg(job->name.toHtmlEscaped()),
            {{QStringLiteral("Save and play"), QMessageBox::AcceptRole, preview_ok_},
             {QStringLiteral("Play without saving"), QMessageBox::DestructiveRole},
             {QStringLiteral("Cancel"), QMessageBox::RejectRole}});
        if (choice != 0 && choice != 1) return;
        if (choice == 0 && !save()) return;
    }
    try {
        QDesktopServices::openUrl(QUrl(qs(job->editor.launch_url())));
    } catch (const std::exception& error) {
        say(qs(error.what()));
        return;
    }
    say(QStringLiteral("Starting %1 through %2…").arg(job->name, job->launcher));
}

void GamePage::copy_preview() {
    widgets::copy_to_clipboard(preview_box_->toPlainText());
    say(QStringLiteral("Copied."));
}

void GamePage::open_log() {
    if (!editor_) return;
    if (const auto log = log_file()) desktop::open_path(log->first);
}

void GamePage::show_log() {
    if (!editor_) return;
    if (const auto log = log_file()) {
        desktop::show_in_folder(log->first);
    } else {
        desktop::open_path(editor_->proton_log_dir());
    }
}

void GamePage::open_folder() {
    if (!editor_) return;
    if (const auto folder = editor_->game_folder()) desktop::open_path(*folder);
}

}  // namespace kestrune::ui::pages
