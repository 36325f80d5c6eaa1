// The game page's footer: the save state in its colour, and the History, Undo and Save buttons.

#include "kestrune/ui/pages/game_footer.h"

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kestrune::ui::pages {

using kit::widgets::button;

GameFooter::GameFooter(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("bar"));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(24, 10, 24, 10);
    // Wrapped rather than cut: with a line on what a save would add it is long at 1000 px.
    state_ = kit::widgets::label({}, QStringLiteral("muted"), true);
    lay->addWidget(state_, 1);
    history_ = button(QStringLiteral("History"), QStringLiteral("secondary"), [this] { Q_EMIT history_asked(); });
    undo_ = button(QStringLiteral("Undo"), QStringLiteral("secondary"), [this] { Q_EMIT undo_asked(); });
    save_ = button(QStringLiteral("Save to Steam"), QStringLiteral("primary"), [this] { Q_EMIT save_asked(); });
    save_->setMinimumWidth(150);
    lay->addWidget(history_);
    lay->addWidget(undo_);
    lay->addWidget(save_);
}

void GameFooter::show_launcher(const QString& launcher) { save_->setText(QStringLiteral("Save to %1").arg(launcher)); }

void GameFooter::show_no_game() {
    history_->setEnabled(false);
    undo_->setEnabled(false);
    save_->setEnabled(false);
}

void GameFooter::show_state(bool dirty, const QString& launcher, bool can_save, const QString& fuller) {
    QString text = dirty ? QStringLiteral("●  Changes not saved yet") : QStringLiteral("✓  Saved to %1").arg(launcher);
    if (!dirty && !fuller.isEmpty()) text += QStringLiteral("  ·  ") + fuller;
    state_->setText(text);
    colour_state(dirty ? u"warning" : u"dim");
    undo_->setEnabled(dirty);
    save_->setEnabled((dirty || !fuller.isEmpty()) && can_save);
}

void GameFooter::show_failure(const QString& text) {
    state_->setText(text);
    colour_state(u"warning");
    undo_->setEnabled(true);
    save_->setEnabled(false);
}

void GameFooter::show_history(bool any_backup) {
    history_->setEnabled(any_backup);
    // A save keeps a copy of the launcher's file as it was; a first save that creates the file
    // keeps one that stands for "nothing of the game's own", so every save can be undone.
    history_->setToolTip(any_backup ? QStringLiteral("Earlier settings of this game, from the copy a save keeps of what it replaced")
                                    : QStringLiteral("No backups yet: each save keeps a copy of the settings it replaces."));
}

// A style sheet is parsed again on every set, and the save state is set on every keystroke.
void GameFooter::colour_state(QStringView role) {
    const QString sheet = QStringLiteral("color: %1;").arg(kit::theme::P(role));
    if (state_->styleSheet() != sheet) state_->setStyleSheet(sheet);
}

}  // namespace kestrune::ui::pages
