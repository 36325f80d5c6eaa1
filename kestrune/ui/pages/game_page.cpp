// The game page: its sections, loading a game into them, every edit routed through the edit
// model back to all of them, and following the library when it is scanned again. Saving,
// launching and Undo are in game_actions, the Proton change in game_proton, the History in
// game_history.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_advanced_section.h"
#include "kestrune/ui/pages/game_display_section.h"
#include "kestrune/ui/pages/game_expert_section.h"
#include "kestrune/ui/pages/game_footer.h"
#include "kestrune/ui/pages/game_graphics_section.h"
#include "kestrune/ui/pages/game_header_section.h"
#include "kestrune/ui/pages/game_preview_line.h"
#include "kestrune/ui/pages/game_state.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace kestrune::ui::pages {

using game::qs;

GamePage::GamePage(service::LibraryView games, Status status, QWidget* parent)
    : QWidget(parent), games_(std::move(games)), status_(std::move(status)), machine_(games_.machine()) {
    const Change change = [this](const Edit& edit) { this->change(edit); };
    const Status say = [this](const QString& text) { this->say(text); };

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 14, 28, 28);
    column->setSpacing(18);
    header_ = new GameHeaderSection([this] { return header_room(); });
    column->addWidget(header_);
    column->addWidget(header_->warnings_banner());
    column->addWidget(header_->need_proton_box());
    auto* columns = new QHBoxLayout;
    columns->setSpacing(28);
    graphics_ = new GameGraphicsSection(machine_, change, say);
    display_ = new GameDisplaySection(machine_, change, say);
    columns->addWidget(graphics_, 1, Qt::AlignTop);
    columns->addWidget(display_, 1, Qt::AlignTop);
    column->addLayout(columns);
    advanced_ = new GameAdvancedSection(machine_, change, say);
    column->addWidget(advanced_);
    preview_ = new GamePreviewLine;
    column->addWidget(preview_);
    expert_ = new GameExpertSection(machine_, change, say);
    column->addWidget(expert_);
    column->addStretch(1);

    scroll_ = kit::widgets::scroller(content);
    lay->addWidget(scroll_, 1);
    footer_ = new GameFooter;
    lay->addWidget(footer_);
    connect_sections();
    add_shortcuts();
    sync();
}

void GamePage::add_shortcuts() {
    // Live while the page shows. A text field being typed in keeps Ctrl+Z for its own text.
    auto* save_key = new QShortcut(QKeySequence::Save, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(save_key, &QShortcut::activated, this, [this] {
        if (can_save()) save();
    });
    auto* undo_key = new QShortcut(QKeySequence::Undo, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(undo_key, &QShortcut::activated, this, [this] {
        if (is_dirty()) undo();
    });
}

void GamePage::take_focus() { header_->take_focus(); }

void GamePage::connect_sections() {
    connect(header_, &GameHeaderSection::back, this, [this] {
        if (may_leave()) Q_EMIT back();
    });
    connect(header_, &GameHeaderSection::launch_asked, this, &GamePage::launch);
    connect(header_, &GameHeaderSection::optimize_asked, this, &GamePage::optimize);
    connect(header_, &GameHeaderSection::proton_chosen, this, &GamePage::change_proton);
    connect(graphics_, &kit::rows::Section::action, this, &GamePage::go_graphics);
    connect(graphics_, &GameGraphicsSection::optimize_asked, this, &GamePage::optimize);
    connect(advanced_, &GameAdvancedSection::uses_global_switched, this, &GamePage::switch_uses_global);
    connect(advanced_, &GameAdvancedSection::open_log_asked, this, [this] {
        if (editor_) advanced_->open_log(*editor_);
    });
    connect(advanced_, &GameAdvancedSection::show_log_asked, this, [this] {
        if (editor_) advanced_->show_log(*editor_);
    });
    connect(advanced_, &GameAdvancedSection::open_folder_asked, this, [this] {
        if (editor_) advanced_->open_folder(*editor_);
    });
    connect(footer_, &GameFooter::history_asked, this, &GamePage::show_history);
    connect(footer_, &GameFooter::undo_asked, this, &GamePage::undo);
    connect(footer_, &GameFooter::save_asked, this, [this] { save(); });
}

void GamePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    header_->fit();
}

// The width the header has: the scrolled column's, which follows the window at once, while
// the header's own width follows only once the layout has run.
std::optional<int> GamePage::header_room() const {
    if (!scroll_) return std::nullopt;
    const QMargins margins = scroll_->widget()->layout()->contentsMargins();
    return scroll_->viewport()->width() - margins.left() - margins.right();
}

void GamePage::load(const QString& key, const QString& name, const QString& cover, const QString& hero) {
    edit_.start();
    key_ = key;
    name_ = name;
    try {
        editor_.emplace(games_.editor(key.toStdString()));
        game_ = editor_->game();
    } catch (const std::exception&) {
        // Only keys from the library reach us; one a rescan has just dropped is gone.
        forget_game();
        say(QStringLiteral("%1 is no longer installed.").arg(name));
        Q_EMIT back();
        return;
    }
    header_->show_title(name);
    set_art(cover, hero);
    show_game_facts();
    show_profile_facts();
    show_launcher_texts();
    edit_.read(*editor_);
    rebuild_expert();
    fill_proton();
    advanced_->show_uses_global(editor_->uses_global());
    refresh_history();
    advanced_->set_open(false);
    expert_->set_open(false);
    scroll_->verticalScrollBar()->setValue(0);
    sync();
}

void GamePage::set_art(const QString& cover, const QString& hero) {
    cover_ = cover;
    hero_ = hero;
    header_->show_cover(cover);
}

QString GamePage::app_id() const { return key_; }

bool GamePage::is_dirty() const { return editor_ && edit_.dirty(); }

bool GamePage::has_unsaved_edits() const { return editor_ && edit_.unsaved_edits(); }

bool GamePage::can_save() const {
    return editor_ && command_ok_ && (is_dirty() || edit_.resave_offered()) && expert_->extras_readable() &&
           (!service::games::in_steam(game_->source) || games_.steam_ready());
}

bool GamePage::library_reloaded() {
    if (!editor_) return true;
    if (!games_.library()->find(key_.toStdString())) {
        const QString name = name_;
        edit_.start();
        forget_game();
        say(QStringLiteral("%1 is no longer installed.").arg(name));
        Q_EMIT back();
        return false;
    }
    // A page without edits of the user's shows the game as it is now; with edits, they stay
    // and are compared with what the launcher holds now (the rescan may follow a rewrite of
    // every game with the global features, or new community profiles).
    if (!edit_.edited()) {
        load(key_, name_, cover_, hero_);
        return true;
    }
    try {
        game_ = editor_->game();
        edit_.read_again(*editor_);
        show_game_facts();
        show_profile_facts();
        rebuild_expert();
        fill_proton();
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
    sync();
    return true;
}

void GamePage::forget_game() {
    editor_.reset();
    game_.reset();
    key_.clear();
}

// ---- what the sections show of the game -----------------------------------------------------

void GamePage::show_game_facts() {
    header_->show_facts(qs(game_->ref_text("path")), game::launcher_text(*game_), editor_->play_stats());
}

void GamePage::show_profile_facts() {
    const game::ProfileFacts profile = game::profile_facts(*editor_, name_);
    header_->show_profile(profile.has_recommendation, profile.exists);
    graphics_->show_profile(*editor_, profile);
    advanced_->show_notes(profile.notes);
}

void GamePage::show_launcher_texts() {
    footer_->show_launcher(launcher());
    expert_->show_launcher(launcher());
}

void GamePage::rebuild_expert() { expert_->rebuild(*editor_, edit_.state(), editor_->recommended(), option_owners()); }

// The options a row above controls, by that row's title: the group rows in the order they
// were made, then the latency row.
std::map<std::string, QString> GamePage::option_owners() const {
    std::map<std::string, QString> owners;
    graphics_->groups().add_owners(*editor_, owners);
    display_->groups().add_owners(*editor_, owners);
    advanced_->groups().add_owners(*editor_, owners);
    graphics_->add_latency_owners(owners);
    return owners;
}

// ---- editing and showing the settings --------------------------------------------------------

void GamePage::change(const Edit& edit) {
    if (!editor_) return;
    const service::GameEditor& editor = *editor_;
    edit_.change([&](launch::GameState& state) { edit(state, editor); });
    sync();
}

void GamePage::sync() {
    if (!editor_) {
        footer_->show_no_game();
        return;
    }
    const StillPlace still = hold_place();
    // A slot must never let an error out: a game a rescan dropped, an unreadable file.
    try {
        edit_.follow_layer(*editor_);
        const launch::GameState& state = edit_.state();
        graphics_->sync(*editor_, state, runtime(), proton_vendor_);
        display_->sync(*editor_, state);
        expert_->sync(*editor_, state);
        advanced_->sync(*editor_, state);
        show_warnings(warnings_beside_rows(state));
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
    show_command();
    advanced_->refresh_troubleshooting(*editor_, *game_);
    keep_place(still);
}

// A change shows its effects around the control the user just used: a warning in its row, a
// banner above the sections, sub-rows that come or go. Everything after them would move by
// their height, under the pointer of the user who just switched a row; the page scrolls by the
// same amount instead, so the control stays where it was.
GamePage::StillPlace GamePage::hold_place() const {
    QWidget* anchor = QApplication::focusWidget();
    if (!isVisible() || !anchor || !scroll_->widget()->isAncestorOf(anchor)) return {};
    return {anchor, anchor->mapTo(scroll_->viewport(), QPoint(0, 0)).y()};
}

void GamePage::keep_place(const StillPlace& still) {
    if (!still.anchor || !isVisible()) return;
    // Lay the column out now, at the size the scroll area will give it, to know where the
    // anchor has gone.
    QWidget* inner = scroll_->widget();
    inner->layout()->activate();
    inner->resize(scroll_->viewport()->width(), std::max(scroll_->viewport()->height(), inner->layout()->minimumSize().height()));
    inner->layout()->activate();
    const int moved = still.anchor->mapTo(scroll_->viewport(), QPoint(0, 0)).y() - still.y;
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (moved != 0) bar->setValue(bar->value() + moved);
}

// The launch command a save would write, and whether there is anything to save. Nothing that
// cannot be shown may be saved: the buttons wait for a command that can be worked out.
void GamePage::show_command() {
    QString command;
    QString failure;
    try {
        edit_.settle(*editor_);
        command = qs(editor_->preview(edit_.state()));
    } catch (const std::exception& error) {
        failure = QStringLiteral("Could not prepare the launch settings: %1").arg(qs(error.what()));
    }
    command_ok_ = failure.isEmpty() && edit_.settled();
    if (!command_ok_) {
        if (failure.isEmpty()) failure = QStringLiteral("Could not prepare the launch settings: the saved settings could not be read.");
        expert_->show_command(failure);
        preview_->show_failure(failure);
        footer_->show_failure(failure);
        return;
    }
    expert_->show_command(command);
    preview_->show_command(launcher(), command, edit_.state().extra_pre, edit_.state().extra_post);
    QString fuller;
    if (edit_.resave_offered()) {
        QStringList names;
        for (const auto& name : edit_.resave_names()) names << qs(name);
        fuller = QStringLiteral("%1's text lacks %2, which these settings set; a save adds %3.")
                     .arg(launcher(), names.join(QStringLiteral(", ")), names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    const bool launcher_ready = !service::games::in_steam(game_->source) || games_.steam_ready();
    footer_->show_state(edit_.dirty(), launcher(), launcher_ready && expert_->extras_readable(), fuller);
}

void GamePage::switch_uses_global(bool on) {
    if (!editor_) return;
    try {
        editor_->set_uses_global(on);
    } catch (const std::exception& error) {
        advanced_->show_uses_global(!on);
        dialogs::critical(this, QStringLiteral("Could not save"),
                          QStringLiteral("The setting could not be saved:\n\n%1").arg(qs(error.what())));
    }
    sync();
}

// A setting that needs another Proton says so in its own row, where the user just switched it.
// Only the options no row above stands for (Expert ones) are left for the banner at the top.
std::vector<std::string> GamePage::warnings_beside_rows(const launch::GameState& state) {
    // Which row owns which option is only needed once some option warns, which most changes
    // (and every key typed into the extra arguments) find none does.
    std::map<std::string, QString> owners;
    std::map<QString, QStringList> by_row;
    std::vector<std::string> left;
    for (const auto& id : state.options) {
        launch::GameState alone;
        alone.options = {id};
        const auto lines = editor_->proton_warnings(alone);
        if (lines.empty()) continue;
        if (owners.empty()) owners = option_owners();
        const auto owner = owners.find(id);
        if (owner == owners.end()) {
            left.insert(left.end(), lines.begin(), lines.end());
            continue;
        }
        for (const auto& line : lines) by_row[owner->second] << qs(line);
    }
    const QString fix = proton_changeable_ ? QStringLiteral("choose another Proton under <b>Runs With</b>")
                                           : QStringLiteral("choose another Proton for this game in <b>%1</b>").arg(launcher().toHtmlEscaped());
    const QString mark = QStringLiteral("⚠  ");
    for (kit::rows::Row* row : scroll_->widget()->findChildren<kit::rows::Row*>()) {
        if (!row->title || !row->note) continue;
        // What the section's own sync said (a reason it cannot be used) stays; a warning of an
        // earlier sync goes, since a section leaves a note it has not changed as it was.
        QString own = row->note->isHidden() ? QString() : row->note->text();
        if (const qsizetype at = own.indexOf(mark); at >= 0) own = own.left(at).chopped(own.left(at).endsWith(QStringLiteral("<br>")) ? 4 : 0);
        const auto found = by_row.find(row->title->text());
        QString text = own;
        if (found != by_row.end()) {
            const QString warning = mark + QStringLiteral("%1 — %2, or turn it off.").arg(found->second.join(QStringLiteral("; ")), fix);
            text = own.isEmpty() ? warning : own + QStringLiteral("<br>") + warning;
        }
        if (text != (row->note->isHidden() ? QString() : row->note->text())) row->set_note(text);
    }
    return left;
}

// The warnings no row stands for, in the banner above the sections; said in the status bar
// too when it comes while out of sight.
void GamePage::show_warnings(const std::vector<std::string>& warnings) {
    const QString was = header_->warnings_text();
    header_->show_warnings(warnings, proton_changeable_, launcher());
    QWidget* banner = header_->warnings_banner();
    const QString now = header_->warnings_text();
    if (now.isEmpty() || now == was || !isVisible()) return;
    if (scroll_->verticalScrollBar()->value() > banner->y()) say(QTextDocumentFragment::fromHtml(now).toPlainText());
}

bool GamePage::same_game(quint64 generation) const { return editor_ && edit_.same_game(generation); }

QString GamePage::launcher() const { return game_ ? qs(game_->launcher()) : QStringLiteral("Steam"); }

launch::Runtime GamePage::runtime() const { return game_ ? game_->runtime : launch::Runtime::proton; }

void GamePage::say(const QString& text) const {
    // Without a status callback the message is dropped.
    if (status_) status_(text);
}

}  // namespace kestrune::ui::pages
