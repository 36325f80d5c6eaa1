// The game page's header: who the game is, how long it was played, what runs it, and the
// Proton drop-down with the need-Proton box for a Windows program Steam would not start.

#include "kestrune/ui/pages/game_header_section.h"

#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrune::ui::pages {

using game::qs;
using kit::widgets::button;
using kit::widgets::label;

namespace {

// Builds the top of the game page and fills it through separate show calls, while clicks and picks
// leave as signals for the owner to act on. The Runs With box has two modes: show_proton_choice
// fills a drop-down, and show_fixed_proton replaces it with plain text and drops any suggested
// tool. Both end in fit_stats, which measures the boxes and then lets fit choose between side by
// side and stacked. The box titles double as lookup keys in stats_, so a title must be spelled the
// same where the card is built and where a value is set.
const QString& header_runs_with() {
    static const QString title = QStringLiteral("Runs With");
    return title;
}

}  // namespace

// room reports the width the header may use. It may be an empty function or return nothing, and
// then fit leaves the layout as it is. identity_ and row_ are kept because fit later measures the
// one and turns the other.
GameHeaderSection::GameHeaderSection(std::function<std::optional<int>()> room, QWidget* parent)
    : QWidget(parent), room_(std::move(room)) {
    setObjectName(QStringLiteral("clear"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);

    auto* top = new QHBoxLayout;
    back_ = button(QStringLiteral("‹  All games"), QStringLiteral("secondary"), [this] { Q_EMIT back(); });
    back_->setAccessibleName(QStringLiteral("All games"));
    back_->setToolTip(QStringLiteral("Back to all games (Esc)"));
    top->addWidget(back_);
    top->addStretch();
    lay->addLayout(top);

    // The cover with the title block, and the stats card beside them (or under them).
    auto* identity = new QHBoxLayout;
    identity->setSpacing(16);
    cover_ = new QLabel;
    cover_->setFixedSize(64, 96);
    cover_->hide();
    identity->addWidget(cover_, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    title_ = label({}, QStringLiteral("title2"), true);
    path_ = label({}, QStringLiteral("dim"));
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(title_);
    text->addWidget(path_);
    text->addSpacing(8);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto* launch = button(QStringLiteral("▶  Launch Game"), QStringLiteral("primary"), [this] { Q_EMIT launch_asked(); });
    launch->setAccessibleName(QStringLiteral("Launch Game"));
    optimize_ = button(QStringLiteral("✦  Optimize"), QStringLiteral("secondary"), [this] { Q_EMIT optimize_asked(); });
    actions->addWidget(launch);
    actions->addWidget(optimize_);
    actions->addStretch();
    text->addLayout(actions);
    text->addStretch();
    identity->addLayout(text, 1);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    row->setSpacing(16);
    row->addLayout(identity, 1);
    identity_ = identity;
    row_ = row;
    stats_card_ = build_stats();
    row->addWidget(stats_card_, 0, Qt::AlignTop);
    lay->addLayout(row);

    warnings_ = kit::widgets::banner({});
    warnings_->hide();
    // Neither the warnings banner nor the need-Proton box joins this layout. The box has no parent
    // at this point, and Qt opens a parentless widget as its own window once it is made visible,
    // so it must be placed somewhere before show_proton_choice can show it.
    build_need_proton();
}

QWidget* GameHeaderSection::build_stats() {
    kit::rows::StatsCard card = kit::rows::stats_card(
        {QStringLiteral("Last Played"), QStringLiteral("Total Time"), QStringLiteral("Launcher"), header_runs_with()});
    card.frame->setMinimumWidth(520);
    // The cast is unchecked, so the card's layout has to be a QHBoxLayout. The stretch of 2
    // favours this box because it holds the drop-down.
    static_cast<QHBoxLayout*>(card.frame->layout())->setStretchFactor(card.boxes.at(header_runs_with()), 2);
    stats_ = card.boxes;

    proton_combo_ = kit::widgets::combo();
    proton_combo_->setObjectName(QStringLiteral("statCombo"));
    proton_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    stats_.at(header_runs_with())->add_widget(proton_combo_);
    // activated fires on a user's pick only, so filling the list or setting the index in code
    // never reports a choice. The signal carries the entry's data: a tool's internal name,
    // "install:" plus a build name, or an invalid QVariant for the first entry, which has no data.
    connect(proton_combo_, &QComboBox::activated, this,
            [this](int index) { Q_EMIT proton_chosen(proton_combo_->itemData(index)); });
    return card.frame;
}

void GameHeaderSection::build_need_proton() {
    need_proton_ = new QWidget;
    need_proton_->setObjectName(QStringLiteral("clear"));
    auto* lay = new QHBoxLayout(need_proton_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    need_banner_ = kit::widgets::banner({});
    lay->addWidget(need_banner_, 1);
    need_button_ = button(QStringLiteral("Use Proton"), QStringLiteral("primary"), [this] {
        // Reads best_tool_ at the time of the click, so the button follows the latest
        // show_proton_choice and does nothing after show_fixed_proton has reset it.
        if (best_tool_) Q_EMIT proton_chosen(qs(*best_tool_));
    });
    lay->addWidget(need_button_);
    need_proton_->hide();
}

void GameHeaderSection::take_focus() { back_->setFocus(Qt::OtherFocusReason); }

void GameHeaderSection::show_title(const QString& name) { title_->setText(name); }

void GameHeaderSection::show_cover(const QString& path) {
    QPixmap picture;
    // A file that can't be loaded is treated like an empty path: the cover is hidden and takes no
    // room. Either outcome changes the width of the title block, so fit runs afterwards.
    if (!path.isEmpty() && picture.load(path)) {
        cover_->setPixmap(kit::graphics::rounded(picture, 64, 96, 4));
        cover_->show();
    } else {
        cover_->clear();
        cover_->hide();
    }
    fit();
}

void GameHeaderSection::show_facts(const QString& path, const QString& where, const service::PlayStats& played) {
    // Applies the style sheet's font before measuring; otherwise the path could be shortened for a
    // different font than the one it is drawn in.
    path_->ensurePolished();
    // Caps the path at 640 pixels by cutting its middle, which keeps both the start and the file
    // name readable. The label's text sets the title block's minimum width, so an uncut path could
    // force the stacked layout. The tooltip keeps it whole.
    path_->setText(QFontMetrics(path_->font()).elidedText(path, Qt::ElideMiddle, 640));
    path_->setToolTip(path);
    path_->setVisible(!path.isEmpty());
    fit();
    // These values are not measured here. That happens in fit_stats, so show_proton_choice or
    // show_fixed_proton should follow for the boxes to fit new text.
    stats_.at(QStringLiteral("Launcher"))->set(where);
    stats_.at(QStringLiteral("Last Played"))->set(game::ago(played.last));
    stats_.at(QStringLiteral("Total Time"))->set(game::play_time(played.minutes));
}

// A recommendation decides first; has_profile only picks the explanation when there is none. Qt
// shows tooltips on disabled buttons too, so the user can still read why Optimize is off.
void GameHeaderSection::show_profile(bool has_recommendation, bool has_profile) {
    enable_optimize(has_recommendation);
    if (has_recommendation) {
        optimize_->setToolTip(QStringLiteral("Apply the best settings the community found for this game and your graphics card."));
    } else if (has_profile) {
        optimize_->setToolTip(QStringLiteral("None of this game's community settings can be used on this system."));
    } else {
        optimize_->setToolTip(QStringLiteral("No community profile for this game yet."));
    }
}

// Changes the button alone and leaves the tooltip from the last show_profile.
void GameHeaderSection::enable_optimize(bool has_recommendation) { optimize_->setEnabled(has_recommendation); }

// Rebuilds the drop-down from nothing: the first entry stands for having no tool of its own, then
// come the editor's choices. Since the list is cleared, offers from add_install_offers are lost
// and have to be added again after this call.
void GameHeaderSection::show_proton_choice(const service::GameEditor& editor, const service::ProtonChoice& choice, bool shortcut,
                                           bool steam_known, const QString& name) {
    stats_.at(header_runs_with())->show_widget(true);
    {
        const QSignalBlocker blocker(proton_combo_);
        proton_combo_->clear();
        const auto source = editor.game().source;
        const bool in_steam = service::games::in_steam(source);
        // Stays in place only for a Steam shortcut; the branches below replace it for other
        // launchers and for ordinary Steam games.
        QString first = QStringLiteral("Not set (Linux program)");
        std::optional<service::ValveDefault> valve;
        if (!in_steam) {
            first = qs(editor.default_tool_text());
        } else if (!shortcut) {
            const auto fallback = editor.steam_default_tool();
            valve = editor.valve_default();
            if (valve) {
                // Valve's Steam Play manifest picks this game's tool before the user's default.
                first = QStringLiteral("Steam default (%1, chosen by Valve)").arg(qs(valve->name));
            } else {
                first = fallback ? QStringLiteral("Steam default (%1)").arg(game::tool_name(editor, *fallback))
                                 : QStringLiteral("Steam default");
            }
        }
        proton_combo_->addItem(first);
        if (valve) {
            proton_combo_->setItemData(0, QStringLiteral("Valve's Steam Play settings run this game with %1 unless you choose another build.")
                                              .arg(qs(valve->name)), Qt::ToolTipRole);
        }
        for (const auto& tool : editor.tool_choices()) {
            // The shown name may vary, but the data is the internal name, which is what findData
            // matches below and what a pick reports.
            proton_combo_->addItem(qs(tool.display.empty() ? tool.internal : tool.display), qs(tool.internal));
        }
        int selected = 0;
        // A Heroic or Lutris game that takes its launcher's default shows the first entry, as a
        // Steam game without a tool of its own does.
        const std::optional<std::string> chosen = in_steam ? choice.tool : editor.chosen_tool();
        if (chosen) {
            selected = proton_combo_->findData(qs(*chosen));
            // A chosen tool missing from the list is still shown, under its internal name. With
            // the first entry and three tools, findData gives -1, the tool is appended as the
            // fifth entry and selected becomes 4.
            if (selected < 0) {
                proton_combo_->addItem(qs(*chosen), qs(*chosen));
                selected = proton_combo_->count() - 1;
            }
        }
        proton_combo_->setCurrentIndex(selected);
        proton_combo_->setEnabled(steam_known);

        QString colour = kit::theme::proton_colour(choice.vendor);
        if (choice.vendor == launch::ToolVendor::none) {
            colour = kit::theme::P(u"warning");
            // Only the text of the selected entry changes; its data stays, and proton_text returns
            // this wording as well.
            proton_combo_->setItemText(selected, QStringLiteral("Proton not set"));
        }
        // An empty colour clears the style left by the previous game. The selector relies on the
        // object name given in build_stats.
        proton_combo_->setStyleSheet(colour.isEmpty() ? QString()
                                                      : QStringLiteral("QComboBox#statCombo { color: %1; }").arg(colour));
        if (source == service::games::Source::heroic) {
            proton_combo_->setToolTip(QStringLiteral("Which Wine or Proton build Heroic runs this game with. Heroic has to be "
                                                     "closed to change it — you'll be asked."));
        } else if (source == service::games::Source::lutris) {
            proton_combo_->setToolTip(QStringLiteral("Which Wine or Proton build Lutris runs this game with. It takes effect "
                                                     "the next time Lutris starts the game."));
        } else {
            proton_combo_->setToolTip(shortcut ? QStringLiteral("Which Proton runs this program. Windows games need Proton, "
                                                                "Linux programs don't.")
                                               : QStringLiteral("Which Proton runs this game. The Steam default is fine for "
                                                                "most games. Steam has to be closed to change it — you'll be "
                                                                "asked."));
        }
    }
    // Removes the help text show_fixed_proton may have left on the box; the drop-down has its own
    // tooltip.
    stats_.at(header_runs_with())->setToolTip({});

    // A suggestion exists only when no tool is set and the editor knows one to offer. Without it
    // the need-Proton box stays hidden, even if the entry reads "Proton not set".
    best_tool_ = choice.vendor == launch::ToolVendor::none ? editor.best_proton() : std::nullopt;
    need_proton_->setVisible(best_tool_.has_value());
    if (best_tool_) {
        need_banner_->setText(QStringLiteral("⚠  <b>%1</b> is a Windows game, but Steam isn't set to run it with Proton, so "
                                             "it won't start.")
                                  .arg(name.toHtmlEscaped()));
        need_button_->setText(QStringLiteral("Use %1").arg(game::tool_name(editor, *best_tool_)));
    }
    fit_stats();
}

// Appends without clearing, so call it once after each show_proton_choice. The prefix in the data
// lets the receiver tell an install request from an installed tool.
void GameHeaderSection::add_install_offers(const QStringList& builds) {
    const QSignalBlocker blocker(proton_combo_);
    for (const QString& build : builds) proton_combo_->addItem(QStringLiteral("Install %1…").arg(build), QStringLiteral("install:") + build);
}

void GameHeaderSection::show_fixed_proton(const QString& text, const QString& colour, const QString& help) {
    kit::rows::StatBox* box = stats_.at(header_runs_with());
    box->show_widget(false);
    box->set(text, colour);
    box->setToolTip(help);
    need_proton_->hide();
    best_tool_.reset();
    fit_stats();
}

QString GameHeaderSection::proton_text() const { return proton_combo_->currentText(); }

void GameHeaderSection::show_warnings(const std::vector<std::string>& warnings, bool changeable_here,
                                      const QString& launcher) {
    if (warnings.empty()) {
        warnings_->hide();
        return;
    }
    const QString where = changeable_here ? QStringLiteral("under <b>Runs With</b> at the top")
                                          : QStringLiteral("for this game in <b>%1</b>").arg(launcher.toHtmlEscaped());
    warnings_->setText(QStringLiteral("⚠  %1. Choose another Proton %2, or turn the setting off.")
                           .arg(game::joined(warnings, QStringLiteral("; ")), where));
    warnings_->show();
}

// isHidden asks whether the banner itself was hidden, so the text is returned even while the page
// around it is not on screen.
QString GameHeaderSection::warnings_text() const { return warnings_->isHidden() ? QString() : warnings_->text(); }

// The boxes share the card by their stretch, which would wrap a date or cut the Proton's name
// short; each keeps at least the width of what it shows, and the card grows instead.
void GameHeaderSection::fit_stats() {
    for (const auto& [title, box] : stats_) {
        const QFontMetrics metrics(box->value->font());
        // A text 90 pixels wide gets a minimum of 94, while one of 300 is held at 220 so that a
        // single value can't widen the card without limit.
        box->value->setMinimumWidth(std::min(metrics.horizontalAdvance(box->value->text()) + 4, 220));
    }
    proton_combo_->setMinimumWidth(proton_combo_->sizeHint().width());
    fit();
}

// Side by side the title block and the stats card need the width of both; in a narrow window
// (or with a long path or Proton name) the card goes under the title instead of pushing the
// page past the window's edge, where it would be cut off.
void GameHeaderSection::fit() {
    const std::optional<int> available = room_ ? room_() : std::nullopt;
    if (!available) return;
    // With a title block of 400, spacing of 16 and a card of 560, the sum is 976: a room of 976
    // keeps them side by side, 975 stacks them.
    const int side_by_side = identity_->minimumSize().width() + row_->spacing() + stats_card_->minimumSizeHint().width();
    const auto direction = side_by_side <= *available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row_->direction() != direction) row_->setDirection(direction);
}

}  // namespace kestrune::ui::pages
