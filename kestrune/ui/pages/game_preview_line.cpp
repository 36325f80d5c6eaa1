/*
 * Shows one command in a small card of three stacked labels: a title, the command itself, and the
 * user's own words around it. Each call of show_command refills all three from its arguments, so
 * the card keeps no copy of the settings. show_failure puts a message where the command was and
 * leaves the title as it stands; the next show_command brings the rest back.
 */
#include "kestrune/ui/pages/game_preview_line.h"

#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"

#include <QLabel>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrune::ui::pages {

namespace {

// Joins with single spaces and adds no quotes, so this is for reading only: the words "-a" and "b
// c" come out as "-a b c".
QString joined(const std::vector<std::string>& words) {
    QStringList parts;
    for (const auto& word : words) parts << QString::fromStdString(word);
    return parts.join(u' ');
}

}  // namespace

GamePreviewLine::GamePreviewLine(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("statsCard"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(14, 10, 14, 10);
    lay->setSpacing(4);
    title_ = kit::widgets::label({}, QStringLiteral("section"));
    command_ = kit::widgets::label({}, {}, true);
    command_->setObjectName(QStringLiteral("previewCommand"));
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The second rule is the more specific one, so it wins while the label's "empty" property is
    // true. Both rules find the label by the object name set above.
    command_->setStyleSheet(QStringLiteral("QLabel#previewCommand { color: %1; font-family: \"JetBrains Mono\", \"Fira Code\", "
                                           "monospace; font-size: 12px; } QLabel#previewCommand[empty=\"true\"] { color: %2; }")
                                .arg(kit::theme::P(u"accent"), kit::theme::P(u"muted")));
    own_ = kit::widgets::label({}, QStringLiteral("dim"), true);
    lay->addWidget(title_);
    lay->addWidget(command_);
    lay->addWidget(own_);
}

void GamePreviewLine::show_command(const QString& launcher, const QString& command, const std::vector<std::string>& own_before,
                                   const std::vector<std::string>& own_after) {
    title_->setText(launcher == QLatin1String("Steam") ? QStringLiteral("STEAM LAUNCH OPTIONS")
                                                       : QStringLiteral("LAUNCH SETTINGS FOR %1").arg(launcher.toUpper()));
    const QString shown = command.isEmpty() ? QStringLiteral("(nothing — %1 starts the game normally)").arg(launcher) : command;
    // Unchanged text skips the restyling below, which would otherwise run with every call.
    if (command_->text() != shown) {
        command_->setText(shown);
        // The sentence in place of a command is no command: it is not in the command's colour.
        command_->setProperty("empty", command.isEmpty());
        // Qt does not look at property selectors again when a dynamic property changes; without
        // this pair the label would keep its former colour.
        command_->style()->unpolish(command_);
        command_->style()->polish(command_);
    }
    command_->setAccessibleName(QStringLiteral("Launch options"));
    QStringList own;
    if (!own_before.empty()) own << QStringLiteral("before the game: %1").arg(joined(own_before));
    if (!own_after.empty()) own << QStringLiteral("game arguments: %1").arg(joined(own_after));
    // With "foo" before the game and "-bar" after it, this reads "Your own words — before the
    // game: foo · game arguments: -bar · edit them under Expert".
    own_->setText(own.isEmpty() ? QString() : QStringLiteral("Your own words — %1 · edit them under Expert").arg(own.join(QStringLiteral(" · "))));
    // Also brings the label back after show_failure has hidden it.
    own_->setVisible(!own.isEmpty());
}

void GamePreviewLine::show_failure(const QString& text) {
    command_->setText(text);
    own_->hide();
}

}  // namespace kestrune::ui::pages
