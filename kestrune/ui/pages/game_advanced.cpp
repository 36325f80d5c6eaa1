// The game page's two expanders: "Advanced" (CPU priority, shader cache, compatibility,
// troubleshooting, community notes) and "Expert" (every option, extra launch arguments, and
// the launch command a save would write).

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kestrune::ui::pages {

using rows::Row;
using rows::RowKind;
using rows::Section;
using widgets::button;
using widgets::label;

// Builds the widgets once and keeps pointers to those whose content depends on the game. No game
// is read here, so the values are only starting ones.
QWidget* GamePage::build_advanced() {
    advanced_ = new rows::Expander(QStringLiteral("Advanced"),
                                   QStringLiteral("CPU priority, shader cache, global settings, Proton log, game folder"));
    auto* columns = new QHBoxLayout;
    columns->setSpacing(28);
    auto* performance = new Section(QStringLiteral("Performance"));
    // The second argument is the key of the option group that the row stands for. It is an
    // identifier and not display text, so the title can be reworded freely while the key has to
    // stay.
    add_group_row(performance, "perf", QStringLiteral("CPU Priority"),
                  QStringLiteral("Gives the game priority on your CPU while it runs (GameMode, or game-performance on "
                                 "CachyOS). Safe to leave on."));
    add_group_row(performance, "stutter", QStringLiteral("Shader Cache"),
                  QStringLiteral("Keeps more compiled shaders on disk so the game stutters less, especially big open-world "
                                 "games. For Steam games this only matters with Steam's Shader Pre-Caching off. With it on, "
                                 "Steam already keeps a cache for each game with no size limit."));
    compatibility_ = new Section(QStringLiteral("Compatibility"));
    // Created without a value: the row is there from the start, and the pointer is kept so that
    // its text can be set per game.
    runs_with_row_ = compatibility_->add(new Row(QStringLiteral("Runs With"), {}, {}, RowKind::text));
    global_row_ = add_toggle(compatibility_, QStringLiteral("Use Global Graphics"), {}, {}, &GamePage::on_uses_global);
    // Equal stretch factors give both columns the same share of the width, and the top alignment
    // keeps the shorter one from being spread over the height of the taller.
    columns->addWidget(performance, 1, Qt::AlignTop);
    columns->addWidget(compatibility_, 1, Qt::AlignTop);
    // The layout was made without a parent, and the sections in it get theirs only now: attaching
    // it to the expander's body hands over the ownership of all of them.
    advanced_->body_lay->addLayout(columns);
    advanced_->body_lay->addWidget(build_troubleshooting());

    notes_section_ = new Section(QStringLiteral("Community Notes"));
    notes_ = label({}, QStringLiteral("muted"), true);
    notes_section_->rows_lay->addWidget(notes_);
    // Hidden while the label is empty, because a heading with nothing under it would look broken.
    // Whatever puts text into notes_ has to show the section as well.
    notes_section_->hide();
    advanced_->body_lay->addWidget(notes_section_);
    return advanced_;
}

QWidget* GamePage::build_troubleshooting() {
    auto* section = new Section(QStringLiteral("Troubleshooting"));
    // Built by the same helper as the Performance rows above, with one more argument: the variable
    // setting that stands behind the switch.
    add_group_row(section, "single_queue", QStringLiteral("Single GPU Queue"),
                  QStringLiteral("DirectX 12 games normally also send work to separate compute and copy queues on the GPU. "
                                 "This sends everything through one queue. Try it when a DirectX 12 game crashes or freezes "
                                 "with GPU errors (for example an amdgpu 'page fault' or 'ring comp… timeout' in the kernel "
                                 "log, journalctl -k). Costs a little performance — turn it off again if it doesn't help."),
                  QStringLiteral("VKD3D_CONFIG=single_queue"));
    add_group_row(section, "debug", QStringLiteral("Proton Logging"),
                  QStringLiteral("Writes Proton's debug log each time the game starts, for finding out why it crashes. "
                                 "Save, start the game until it crashes, then open the log below. Turn it off again "
                                 "afterwards: logging slows the game down and the file grows large."),
                  QStringLiteral("PROTON_LOG=1 + PROTON_LOG_DIR"));

    // The help text depends on the launcher, and none is known yet, so the row starts with the
    // wording for Steam. It is escaped because the row would otherwise read any markup characters
    // in it as HTML.
    log_row_ = section->add(new Row(QStringLiteral("Proton Log"), game::log_help(games::Source::steam, QStringLiteral("Steam")).toHtmlEscaped(), {}, RowKind::text));
    auto* log_buttons = new QWidget;
    log_buttons->setObjectName(QStringLiteral("clear"));
    auto* log_lay = new QHBoxLayout(log_buttons);
    log_lay->setContentsMargins(0, 0, 0, 0);
    log_lay->setSpacing(6);
    // Both buttons start enabled, although no log is known yet. open_log() does nothing without a
    // file, and show_log() falls back to the log folder, so an early click does no harm.
    log_open_ = button(QStringLiteral("Open"), QStringLiteral("outline"), [this] { open_log(); });
    log_show_ = button(QStringLiteral("Show in folder"), QStringLiteral("outline"), [this] { show_log(); });
    log_lay->addWidget(log_open_);
    log_lay->addWidget(log_show_);
    // A row takes a single control, so the two buttons are wrapped in one widget, whose layout has
    // no margins in order not to make the row taller.
    log_row_->set_control(log_buttons);
    log_row_->value->setText(QStringLiteral("Not written yet"));

    folder_row_ = section->add(new Row(QStringLiteral("Game Folder"),
                                       QStringLiteral("Where the game is installed. Mods and their own logs usually live here."),
                                       {}, RowKind::text));
    folder_open_ = button(QStringLiteral("Open"), QStringLiteral("outline"), [this] { open_folder(); });
    folder_row_->set_control(folder_open_);
    folder_row_->value->setText(QStringLiteral("Not found"));
    // Matches the "Not found" text: until a folder is known there is nothing to open.
    // open_folder() checks for the folder again by itself, since it may be gone by the time of the
    // click.
    folder_open_->setEnabled(false);
    return section;
}

// The three cards go in from top to bottom in the order of these calls. Each build function also
// fills the members that the rest of the page works with, such as search_, pre_edit_ and
// preview_box_.
QWidget* GamePage::build_expert() {
    expert_ = new rows::Expander(QStringLiteral("Expert"),
                                 QStringLiteral("more settings, extra launch arguments, launch command"));
    expert_->body_lay->addWidget(build_option_card());
    expert_->body_lay->addWidget(build_extras_card());
    expert_->body_lay->addWidget(build_command_card());
    return expert_;
}

QWidget* GamePage::build_option_card() {
    auto* card = new Section(QStringLiteral("More settings"), rows::SectionLook::card);
    QVBoxLayout* lay = card->rows_lay;
    lay->addSpacing(8);
    lay->addWidget(label(QStringLiteral("Settings that have their own row above aren't repeated here, but searching finds "
                                        "them too."),
                         QStringLiteral("dim"), true));
    lay->addSpacing(6);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search every setting — name, or a variable like PROTON_MLFG_UPGRADE…"));
    // textChanged also fires when code sets or clears the text, so the list always follows the
    // field. The argument fields in build_extras_card() use textEdited because there the
    // difference matters.
    connect(search_, &QLineEdit::textChanged, this, &GamePage::filter_options);
    lay->addWidget(search_);
    lay->addSpacing(4);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("clear"));
    // Left empty here; the option rows get a widget and layout of their own, so they can be filled
    // and filtered without touching the note and the search field above them.
    option_lay_ = new QVBoxLayout(list);
    option_lay_->setContentsMargins(0, 0, 0, 0);
    option_lay_->setSpacing(0);
    lay->addWidget(list);
    return card;
}

QWidget* GamePage::build_extras_card() {
    auto* card = new Section(QStringLiteral("Extra launch arguments"), rows::SectionLook::card);
    QVBoxLayout* lay = card->rows_lay;
    lay->addSpacing(8);
    // Has no text yet, and wraps, so a longer note set later grows downwards instead of widening
    // the card.
    extras_note_ = label({}, QStringLiteral("dim"), true);
    lay->addWidget(extras_note_);
    lay->addSpacing(6);
    pre_edit_ = new QLineEdit;
    pre_edit_->setPlaceholderText(QStringLiteral("Before the game, e.g. MY_VAR=1"));
    lay->addWidget(pre_edit_);
    lay->addSpacing(6);
    post_edit_ = new QLineEdit;
    post_edit_->setPlaceholderText(QStringLiteral("Game arguments, e.g. -dx11 --launcher-skip"));
    lay->addWidget(post_edit_);
    lay->addSpacing(10);
    // Only what the user types counts; text the page sets itself is not an edit.
    connect(pre_edit_, &QLineEdit::textEdited, this, &GamePage::on_extras_edited);
    connect(post_edit_, &QLineEdit::textEdited, this, &GamePage::on_extras_edited);
    return card;
}

QWidget* GamePage::build_command_card() {
    // The heading starts with the Steam wording. The section is kept as a member so that it can be
    // changed for a game from another launcher.
    command_card_ = new Section(QStringLiteral("Steam launch options"), rows::SectionLook::card);
    QVBoxLayout* lay = command_card_->rows_lay;
    lay->addSpacing(8);
    preview_box_ = new QTextEdit;
    preview_box_->setReadOnly(true);
    preview_box_->setAcceptRichText(false);
    // A fixed height keeps the card from jumping as the command grows or shrinks with each switch;
    // a longer command scrolls inside the box.
    preview_box_->setFixedHeight(64);
    lay->addWidget(preview_box_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 8);
    // The stretch takes up the free width and pushes the Copy button to the right edge.
    buttons->addStretch();
    // copy_preview() takes the box's plain text, so what lands on the clipboard carries no
    // formatting the preview may have.
    buttons->addWidget(button(QStringLiteral("Copy"), {}, [this] { copy_preview(); }));
    lay->addLayout(buttons);
    return command_card_;
}

}  // namespace kestrune::ui::pages
