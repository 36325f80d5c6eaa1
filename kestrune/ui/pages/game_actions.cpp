// Optimize, Undo, saving and launching on the game page.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/pages/game_state.h"
#include "kestrune/ui/url_handlers.h"

#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace kestrune::ui::pages {

using game::qs;

namespace {

// What Optimize did, by label, for the one status line that says so.
struct OptimizeReport {
    QStringList added;     // switched on or set by the profile
    QStringList kept;      // the user's own, which the profile leaves alone
    QStringList replaced;  // the user's own, which the profile sets otherwise
};

QString valued_text(const char* what, const std::optional<int>& value, const char* unit = "") {
    return QStringLiteral("%1 %2%3").arg(QString::fromUtf8(what)).arg(*value).arg(QString::fromUtf8(unit));
}

// The profile's state merged over the user's: what the profile sets wins, everything else of
// the user's stays (a frame cap of the user's is not switched off because the profile has
// none). An option of the user's that clashes with one of the profile's gives way.
launch::GameState merge_optimized(const launch::GameState& current, launch::GameState result, const service::GameEditor& editor,
                                  OptimizeReport& report) {
    const launch::OptionDb& defs = editor.options();
    for (const auto& id : result.options) {
        if (std::find(current.options.begin(), current.options.end(), id) == current.options.end()) report.added << qs(defs.label(id));
    }
    for (const auto& id : current.options) {
        if (std::find(result.options.begin(), result.options.end(), id) != result.options.end()) continue;
        if (editor.conflicts(id, result.options).empty()) {
            result.options.push_back(id);
            report.kept << qs(defs.label(id));
        } else {
            report.replaced << qs(defs.label(id));
        }
    }
    const auto merge_value = [&](auto& into, const auto& mine, const QString& label) {
        if (!mine) return;
        if (!into) {
            into = mine;
            report.kept << label;
        } else if (*into != *mine) {
            report.replaced << label;
        }
    };
    auto& values = result.values;
    const auto& own = current.values;
    if (values.fps_limit && !own.fps_limit) report.added << valued_text("frame cap", values.fps_limit, " FPS");
    if (values.sharpness && !own.sharpness) report.added << valued_text("sharpening", values.sharpness, " %");
    merge_value(values.fps_limit, own.fps_limit, own.fps_limit ? valued_text("frame cap", own.fps_limit, " FPS") : QString());
    merge_value(values.sharpness, own.sharpness, own.sharpness ? valued_text("sharpening", own.sharpness, " %") : QString());
    merge_value(values.present_mode, own.present_mode, QStringLiteral("vertical sync choice"));
    if (result.gamescope && !current.gamescope) report.added << QStringLiteral("Gamescope");
    if (!result.gamescope && current.gamescope) {
        result.gamescope = current.gamescope;
        report.kept << QStringLiteral("Gamescope");
    } else if (result.gamescope && current.gamescope && *result.gamescope != *current.gamescope) {
        report.replaced << QStringLiteral("Gamescope settings");
    }
    return result;
}

QString optimize_status(const OptimizeReport& report, const QString& launcher, std::size_t left_out) {
    QStringList parts;
    if (!report.added.isEmpty()) parts << QStringLiteral("turned on %1").arg(report.added.join(QStringLiteral(", ")));
    if (!report.replaced.isEmpty()) {
        parts << QStringLiteral("the profile sets its own %1").arg(report.replaced.join(QStringLiteral(", ")));
    }
    if (!report.kept.isEmpty()) parts << QStringLiteral("kept your %1").arg(report.kept.join(QStringLiteral(", ")));
    QString text = parts.isEmpty() ? QStringLiteral("✦  The recommended settings are already in place")
                                   : QStringLiteral("✦  Recommended settings: ") + parts.join(QStringLiteral("; "));
    text += QStringLiteral(" — press Save to %1 to keep them.").arg(launcher);
    if (const auto count = static_cast<int>(left_out)) {
        text += count == 1 ? QStringLiteral(" 1 profile entry was not applied.")
                           : QStringLiteral(" %1 profile entries were not applied.").arg(count);
    }
    return text;
}

}  // namespace

void GamePage::optimize() {
    if (!editor_) return;
    if (!editor_->has_recommendation()) {
        sync();
        return;
    }
    std::size_t left_out_count = 0;
    OptimizeReport report;
    change([&](launch::GameState& state, const service::GameEditor& editor) {
        launch::Recommendation optimized = editor.optimize(state);
        left_out_count = optimized.left_out.size();
        state = merge_optimized(state, std::move(optimized.state), editor, report);
    });
    say(optimize_status(report, launcher(), left_out_count));
}

void GamePage::undo() {
    if (!editor_) return;
    try {
        edit_.undo(*editor_);
    } catch (const std::exception& error) {
        say(qs(error.what()));
        return;
    }
    sync();
    say(QStringLiteral("Changes undone."));
}

bool GamePage::save() {
    // Everything the write needs is taken now: while we wait for the launcher to close the
    // window keeps running, and the page may have moved on by the time it has gone.
    if (!editor_) return false;
    const SaveJob job{*editor_, edit_.save_copy(), key_, name_, launcher()};
    std::vector<service::Launcher> launchers;
    try {
        launchers = job.editor.needs_closing();
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not save"),
                          QStringLiteral("%1's settings for this game could not be written:\n\n%2").arg(job.launcher, qs(error.what())));
        return false;
    }
    if (!desktop::ensure_closed(this, launchers, games_.launcher_homes().steam_root)) return false;
    return write_job(job);
}

bool GamePage::may_leave() {
    if (!has_unsaved_edits()) return true;
    const int choice = dialogs::choose(
        this, QMessageBox::Question, QStringLiteral("Unsaved changes"),
        QStringLiteral("Save changes to <b>%1</b>?<br><br>Your changes are lost if you don't save them.").arg(name_.toHtmlEscaped()),
        {{QStringLiteral("Save"), QMessageBox::AcceptRole, can_save()},
         {QStringLiteral("Discard"), QMessageBox::DestructiveRole},
         {QStringLiteral("Cancel"), QMessageBox::RejectRole}});
    if (choice == 0) return save();
    if (choice != 1) return false;
    // Discarded: the page shows what the launcher has, as if just opened, so nothing asks about
    // these edits again.
    try {
        edit_.read(*editor_);
    } catch (const std::exception&) {
        // The game went away meanwhile; there is nothing left to keep either.
    }
    sync();
    return true;
}

bool GamePage::write_job(const SaveJob& job) {
    try {
        service::GameEditor editor = job.editor;
        service::SaveOutcome outcome = editor.save(job.copy.state, job.copy.stored);
        if (!outcome.written) {
            changed_elsewhere(job);
            return false;
        }
        if (same_game(job.copy.generation)) {
            edit_.saved(job.copy, std::move(outcome.now));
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
    if (same_game(job.copy.generation)) load(key_, name_, cover_, hero_);
    dialogs::warning(this, QStringLiteral("Not saved"),
                     QStringLiteral("The settings of %1 were changed in %2 after this page read them, so nothing was "
                                    "written. The page now shows them as %2 has them; make your changes again and save.")
                         .arg(job.name, job.launcher));
    say(QStringLiteral("%1 was changed in %2 — shown again, nothing saved.").arg(job.name, job.launcher));
}

void GamePage::launch() {
    if (!editor_) return;
    const service::GameEditor editor = *editor_;
    const QString name = name_;
    const QString launcher_name = launcher();
    if (is_dirty()) {
        const int choice = dialogs::choose(
            this, QMessageBox::Question, QStringLiteral("Save before playing?"),
            QStringLiteral("You changed settings for <b>%1</b>. Save them first?").arg(name.toHtmlEscaped()),
            {{QStringLiteral("Save and play"), QMessageBox::AcceptRole, command_ok_},
             {QStringLiteral("Play without saving"), QMessageBox::DestructiveRole},
             {QStringLiteral("Cancel"), QMessageBox::RejectRole}});
        if (choice != 0 && choice != 1) return;
        if (choice == 0 && !save()) return;
    }
    QUrl address;
    try {
        address = QUrl(qs(editor.launch_url()));
    } catch (const std::exception& error) {
        say(qs(error.what()));
        return;
    }
    // Without a program for the address nothing starts, and "Starting…" would be a claim the
    // game never makes good: the desktop's table is asked first, and whether anything took it.
    if (url_handlers::has_handler(address.scheme()) == false || !QDesktopServices::openUrl(address)) {
        const QString scheme = address.scheme() + (address.scheme() == QLatin1String("lutris") ? QStringLiteral(":") : QStringLiteral("://"));
        say(QStringLiteral("No program is set to open %1 links — start the game from %2.").arg(scheme, launcher_name));
        return;
    }
    say(QStringLiteral("Starting %1 through %2…").arg(name, launcher_name));
}

}  // namespace kestrune::ui::pages
