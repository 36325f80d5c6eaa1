// History: the game's earlier settings from the backups each save leaves, and putting one back.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/pages/game_footer.h"
#include "kestrune/ui/pages/game_state.h"

#include <vector>

namespace kestrune::ui::pages {

using game::qs;

namespace {

// What a backup holds of the game, in the user's words rather than the launcher's file name.
QString held_in(const std::string& file) {
    const QString name = qs(file);
    if (name == QLatin1String("config.vdf")) return QStringLiteral("Proton choice");
    if (name == QLatin1String("localconfig.vdf") || name == QLatin1String("shortcuts.vdf")) return QStringLiteral("launch options");
    return QStringLiteral("game settings");
}

// A line as the reader reads it: the code quotes around arguments become plain quotation marks.
QString plain_line(const std::string& line) {
    QString text = qs(line);
    bool opening = true;
    for (QChar& c : text) {
        if (c != u'`') continue;
        c = opening ? QChar(0x201C) : QChar(0x201D);
        opening = !opening;
    }
    return text;
}

dialogs::Entry history_entry(const service::Backup& backup) {
    dialogs::Entry entry{qs(backup.time) + QStringLiteral("   ·   ") + held_in(backup.file), {}, backup.usable,
                         plain_line(backup.reason)};
    if (!backup.usable) return entry;
    for (const auto& line : backup.differs) entry.lines << QStringLiteral("•  ") + plain_line(line);
    return entry;
}

}  // namespace

// Finding out whether there are backups opens none of them, so it is cheap on every load.
void GamePage::refresh_history() {
    bool any = false;
    try {
        any = editor_ && editor_->has_backups();
    } catch (const std::exception&) {
        any = false;
    }
    footer_->show_history(any);
}

void GamePage::show_history() {
    if (!editor_) return;
    const service::GameEditor editor = *editor_;
    const quint64 generation = edit_.generation();
    const QString name = name_;
    const QString key = key_;
    const QString launcher_name = launcher();
    std::vector<service::Backup> list;
    try {
        list = editor.backups();
    } catch (const std::exception& error) {
        say(qs(error.what()));
        return;
    }
    if (list.empty()) {
        refresh_history();
        say(QStringLiteral("No backups of %1's settings were found.").arg(name));
        return;
    }
    // Every save of another game in the same file leaves a backup that holds this game as it
    // is now; putting one of those back would change nothing, so they are not offered.
    std::erase_if(list, [](const service::Backup& backup) { return backup.usable && backup.differs.empty(); });
    if (list.empty()) {
        say(QStringLiteral("Every backup holds %1's settings as they are now.").arg(name));
        return;
    }
    std::vector<dialogs::Entry> entries;
    for (const auto& backup : list) entries.push_back(history_entry(backup));
    const auto picked = dialogs::pick(
        this, QStringLiteral("History"),
        QStringLiteral("Earlier settings of <b>%1</b>, newest first, with what has changed since each one.").arg(name.toHtmlEscaped()),
        entries, QStringLiteral("Restore…"));
    if (!picked) return;
    const service::Backup backup = list[static_cast<size_t>(*picked)];

    QString question = QStringLiteral("Put back the settings of <b>%1</b> as they were on %2? Other games keep theirs.")
                           .arg(name.toHtmlEscaped(), qs(backup.time));
    if (is_dirty()) question += QStringLiteral("<br><br>The changes on this page that are not saved yet will be lost.");
    if (!dialogs::ask(this, QMessageBox::Question, QStringLiteral("Restore earlier settings?"), question,
                      QStringLiteral("Restore"), QStringLiteral("Cancel"))) {
        return;
    }
    std::vector<service::Launcher> launchers;
    try {
        launchers = editor.needs_closing();
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not restore"),
                          QStringLiteral("%1's settings for this game could not be restored:\n\n%2").arg(launcher_name, qs(error.what())));
        return;
    }
    if (!desktop::ensure_closed(this, launchers, games_.launcher_homes().steam_root)) return;
    try {
        service::GameEditor writer = editor;
        writer.restore(backup.path);
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not restore"),
                          QStringLiteral("%1's settings for this game could not be restored:\n\n%2").arg(launcher_name, qs(error.what())));
        return;
    }
    // The page shows what the launcher has now, as after opening the game.
    if (same_game(generation)) load(key_, name_, cover_, hero_);
    Q_EMIT saved(key);
    say(QStringLiteral("✓  Restored %1 as it was on %2. Press Launch Game or start it from %3.")
            .arg(name, qs(backup.time), launcher_name));
}

}  // namespace kestrune::ui::pages
