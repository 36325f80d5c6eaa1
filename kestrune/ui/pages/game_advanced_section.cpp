// The game page's "Advanced" expander: its sections and rows, how they show the game, and the
// troubleshooting buttons that hand the log and the game folder to the desktop.

#include "kestrune/ui/pages/game_advanced_section.h"

#include "kestrune/ui/desktop.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"
#include "kestrune/ui/words.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <system_error>

namespace kestrune::ui::pages {

namespace fs = std::filesystem;
using game::qs;
using kit::rows::Row;
using kit::rows::RowKind;
using kit::rows::Section;
using kit::widgets::button;

// Members are initialised in the order the class declares them, so say_ must stand before groups_:
// it copies `say`, which groups_ then takes by move. The body builds every row once, with
// placeholder texts; the show, sync and refresh methods later only change what these rows say.
GameAdvancedSection::GameAdvancedSection(std::shared_ptr<const service::Machine> machine, Change change, Status say,
                                         QWidget* parent)
    : Expander(QStringLiteral("Advanced"), QStringLiteral("GameMode, shader cache, global settings, Proton log, game folder"),
               parent),
      say_(say),
      groups_(this, std::move(change), std::move(say), std::move(machine)) {
    auto* columns = new QHBoxLayout;
    columns->setSpacing(28);
    auto* performance = new Section(QStringLiteral("Performance"));
    // Rows added through groups_ are tied to a key and brought up to date together by
    // groups_.sync(). The rows made directly with Section::add are outside it and need their own
    // updates here.
    groups_.add(performance, "perf", QString::fromLatin1(words::GAMEMODE),
                QStringLiteral("Gives the game priority on your CPU while it runs (GameMode, or game-performance on "
                               "CachyOS). Safe to leave on."));
    groups_.add(performance, "stutter", QStringLiteral("Shader Cache"),
                QStringLiteral("Keeps more compiled shaders on disk so the game stutters less, especially big open-world "
                               "games. For Steam games this only matters with Steam's Shader Pre-Caching off. With it on, "
                               "Steam already keeps a cache for each game with no size limit."));
    compatibility_ = new Section(QStringLiteral("Compatibility"));
    runs_with_row_ = compatibility_->add(new Row(QStringLiteral("Runs With"), {}, {}, RowKind::text));
    global_row_ = compatibility_->add(new Row(QStringLiteral("Use Global Graphics"), {}, {}));
    // This switch isn't part of groups_: its changes go out through uses_global_switched, and
    // show_uses_global() sets it from the game.
    connect(global_row_->toggle(), &kit::widgets::ToggleSwitch::toggled, this, &GameAdvancedSection::uses_global_switched);
    // Equal stretch gives both columns the same share of the width, and top alignment keeps the
    // shorter one from being spread over the height of the other.
    columns->addWidget(performance, 1, Qt::AlignTop);
    columns->addWidget(compatibility_, 1, Qt::AlignTop);
    body_lay->addLayout(columns);
    body_lay->addWidget(build_troubleshooting());

    notes_section_ = new Section(QStringLiteral("Community Notes"));
    notes_ = kit::widgets::label({}, QStringLiteral("muted"), true);
    notes_section_->rows_lay->addWidget(notes_);
    // Hidden until show_notes() gets a text, so a game without notes shows no empty heading.
    notes_section_->hide();
    body_lay->addWidget(notes_section_);
}

QWidget* GameAdvancedSection::build_troubleshooting() {
    auto* section = new Section(QStringLiteral("Troubleshooting"));
    groups_.add(section, "single_queue", QStringLiteral("Single GPU Queue"),
                QStringLiteral("DirectX 12 games normally also send work to separate compute and copy queues on the GPU. "
                               "This sends everything through one queue. Try it when a DirectX 12 game crashes or freezes "
                               "with GPU errors (for example an amdgpu 'page fault' or 'ring comp… timeout' in the kernel "
                               "log, journalctl -k). Costs a little performance — turn it off again if it doesn't help."),
                QStringLiteral("VKD3D_CONFIG=single_queue"));
    groups_.add(section, "debug", QStringLiteral("Proton Logging"),
                QStringLiteral("Writes Proton's debug log each time the game starts, for finding out why it crashes. "
                               "Save, start the game until it crashes, then open the log below. Turn it off again "
                               "afterwards: logging slows the game down and the file grows large."),
                QStringLiteral("PROTON_LOG=1 + PROTON_LOG_DIR"));

    // The help starts out with the wording for Steam; refresh_troubleshooting() replaces it with
    // the one for the shown game's source and launcher.
    log_row_ = section->add(new Row(QStringLiteral("Proton Log"),
                                    game::log_help(service::games::Source::steam, QStringLiteral("Steam")).toHtmlEscaped(), {},
                                    RowKind::text));
    auto* log_buttons = new QWidget;
    log_buttons->setObjectName(QStringLiteral("clear"));
    auto* log_lay = new QHBoxLayout(log_buttons);
    log_lay->setContentsMargins(0, 0, 0, 0);
    log_lay->setSpacing(6);
    // The section keeps no editor, so a click only emits a request. Whoever receives it passes the
    // current editor to open_log(), show_log() or open_folder().
    log_open_ = button(QStringLiteral("Open"), QStringLiteral("outline"), [this] { Q_EMIT open_log_asked(); });
    log_show_ = button(QStringLiteral("Show in folder"), QStringLiteral("outline"), [this] { Q_EMIT show_log_asked(); });
    log_lay->addWidget(log_open_);
    log_lay->addWidget(log_show_);
    log_row_->set_control(log_buttons);
    log_row_->value->setText(QStringLiteral("Not written yet"));

    folder_row_ = section->add(new Row(QStringLiteral("Game Folder"),
                                       QStringLiteral("Where the game is installed. Mods and their own logs usually live here."),
                                       {}, RowKind::text));
    folder_open_ = button(QStringLiteral("Open"), QStringLiteral("outline"), [this] { Q_EMIT open_folder_asked(); });
    folder_row_->set_control(folder_open_);
    folder_row_->value->setText(QStringLiteral("Not found"));
    // Off until refresh_troubleshooting() has found a folder.
    folder_open_->setEnabled(false);
    return section;
}

// ---- showing the game ------------------------------------------------------------------------

void GameAdvancedSection::show_notes(const QString& notes) {
    notes_->setText(notes);
    notes_section_->setVisible(!notes.isEmpty());
}

// The counterpart of show_fixed_proton(). It only hides the row; the old text stays in it until
// show_fixed_proton() writes a new one and shows it again.
void GameAdvancedSection::show_proton_choice() { compatibility_->set_row_visible(runs_with_row_, false); }

void GameAdvancedSection::show_fixed_proton(const QString& text, const QString& help) {
    compatibility_->set_row_visible(runs_with_row_, true);
    runs_with_row_->value->setText(text);
    runs_with_row_->set_help(help.toHtmlEscaped());
}

void GameAdvancedSection::show_uses_global(bool on) { global_row_->set_checked(on); }

void GameAdvancedSection::sync(const service::GameEditor& editor, const launch::GameState& state) {
    groups_.sync(editor, state);
    // With two global features on, say A and B, the line reads "Adds: A · B"; with none it points
    // to the Graphics tab instead.
    const auto summary = editor.global_summary();
    QString text = summary.empty() ? QStringLiteral("Nothing is turned on in the Graphics tab yet.")
                                   : QStringLiteral("Adds: ") + game::joined(summary, QStringLiteral(" · "));
    // What of the global features does not reach this game, because its own settings win.
    if (const auto layer = editor.layer(); layer && !layer->env.empty()) {
        // The preview is made from the state passed in, and once for the whole loop, since every
        // variable is looked up in the same text.
        const QString preview = qs(editor.preview(state));
        QStringList own;
        for (const auto& [name, value] : layer->env) {
            // Quoted, or merged into the game's own value of the same variable, it still reaches.
            const bool reaches = preview.contains(qs(name + "=")) && preview.contains(qs(value));
            // If the layer sets FOO=on and the preview has FOO=off, the name is found but the
            // value isn't, so FOO is listed as the game's own. With FOO="x,on" both are found and
            // it isn't listed. A name goes into the list once, however many of its values fail to
            // reach.
            if (!reaches && !own.contains(qs(name))) own << qs(name);
        }
        if (!own.isEmpty()) text += QStringLiteral(" — this game's own settings win for %1").arg(own.join(QStringLiteral(", ")));
    }
    global_row_->subtitle->setText(text);
    global_row_->subtitle->show();
}

std::optional<std::pair<fs::path, QString>> GameAdvancedSection::log_file(const service::GameEditor& editor) {
    // The game's own log comes first and carries no remark. The newest one in the folder may
    // belong to another game, so its remark is shown beside the file name. The row's text and both
    // log buttons use this lookup, which keeps them to the same choice of file.
    if (auto own = editor.proton_log()) return std::make_pair(*own, QString());
    if (auto newest = editor.newest_proton_log()) return std::make_pair(*newest, QStringLiteral("newest in the log folder"));
    return std::nullopt;
}

void GameAdvancedSection::refresh_troubleshooting(const service::GameEditor& editor, const service::games::Game& game) {
    try {
        const auto log = log_file(editor);
        if (log) {
            const QFileInfo info(qs(log->first.string()));
            // Gives the file name, then when it was last written, so the user can tell a log of
            // the latest crash from an old one. A fallback log ends in "(newest in the log
            // folder)".
            QString text = info.fileName() + QStringLiteral(" · ") +
                           QLocale::system().toString(info.lastModified(), QStringLiteral("dd MMM HH:mm"));
            if (!log->second.isEmpty()) text += QStringLiteral(" (%1)").arg(log->second);
            log_row_->value->setText(text);
        } else {
            log_row_->value->setText(QStringLiteral("Not written yet"));
        }
        log_open_->setEnabled(log.has_value());
        // Stays on without a log, unlike Open: show_log() then opens the log folder, making it
        // first if need be.
        log_show_->setEnabled(true);
        log_row_->set_help(game::log_help(game.source, qs(game.launcher())).toHtmlEscaped());

        const auto folder = editor.game_folder();
        // The row has room for a shortened path only; the full one goes into the tooltip. Without
        // a folder the tooltip is emptied, so that the previous game's path doesn't linger.
        folder_row_->value->setText(folder ? game::short_folder(*folder, QDir::homePath()) : QStringLiteral("Not found"));
        folder_row_->value->setToolTip(folder ? qs(folder->string()) : QString());
        folder_open_->setEnabled(folder.has_value());
    } catch (const std::exception& error) {
        // A failed lookup becomes a status message instead of leaving this method. What was set
        // before it stays: if the folder lookup throws, the log row is already up to date while
        // the folder row still shows its earlier value.
        if (say_) say_(qs(error.what()));
    }
}

// ---- the buttons -----------------------------------------------------------------------------

void GameAdvancedSection::open_log(const service::GameEditor& editor) const {
    // The file is looked up again at the click, as it may have gone since the row was last
    // refreshed; then nothing opens.
    if (const auto log = log_file(editor)) desktop::open_path(log->first);
}

void GameAdvancedSection::show_log(const service::GameEditor& editor) const {
    if (const auto log = log_file(editor)) {
        desktop::show_in_folder(log->first);
        return;
    }
    // Only a save with Proton Logging makes the folder; the user asked to see it, so it is made
    // now rather than opening nothing.
    const fs::path folder = editor.proton_log_dir();
    std::error_code error;
    // With the error_code argument a failure comes back in `error` rather than as an exception.
    // Missing parent folders are made too, and a folder that already exists is no error.
    fs::create_directories(folder, error);
    if (error) {
        if (say_) say_(QStringLiteral("Could not create the log folder %1: %2").arg(qs(folder.string()), qs(error.message())));
        return;
    }
    // There is no file to point at here, so the folder itself is opened.
    desktop::open_path(folder);
}

void GameAdvancedSection::open_folder(const service::GameEditor& editor) const {
    // Asks for the folder again rather than relying on the row's text, which is shortened for
    // display; without one, nothing happens.
    if (const auto folder = editor.game_folder()) desktop::open_path(*folder);
}

}  // namespace kestrune::ui::pages
