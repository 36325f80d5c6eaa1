// The game page: its frame, loading a game into it, and following the library when it is
// scanned again. The sections are built in game_header/game_sections/game_advanced, shown in
// game_sync*, edited in game_handlers*, and saved, launched and re-pointed at another Proton
// in game_actions and game_proton.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/base/error.h"
#include "kestrune/base/json_read.h"
#include "kestrune/ui/kit/graphics.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kestrune::ui::pages {

using game::qs;

GamePage::GamePage(app::LibraryView games, Status status, QWidget* parent)
    : QWidget(parent),
      games_(std::move(games)),
      status_(std::move(status)),
      machine_(games_.machine()),
      vendor_(game::page_vendor(machine_->gpu.vendor)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 14, 28, 28);
    column->setSpacing(18);
    column->addWidget(build_header());
    proton_banner_ = widgets::banner({});
    proton_banner_->hide();
    column->addWidget(proton_banner_);
    column->addWidget(build_need_proton());
    auto* columns = new QHBoxLayout;
    columns->setSpacing(28);
    columns->addWidget(build_graphics(), 1, Qt::AlignTop);
    columns->addWidget(build_display(), 1, Qt::AlignTop);
    column->addLayout(columns);
    column->addWidget(build_advanced());
    column->addWidget(build_expert());
    column->addStretch(1);

    scroll_ = widgets::scroller(content);
    lay->addWidget(scroll_, 1);
    lay->addWidget(build_footer());
    sync();
}

void GamePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_header();
}

void GamePage::load(const QString& key, const QString& name, const QString& cover, const QString& hero) {
    ++generation_;
    key_ = key;
    name_ = name;
    try {
        editor_.emplace(games_.editor(key.toStdString()));
        game_ = editor_->game();
    } catch (const std::exception&) {
        // Only keys from the library reach us; one a rescan has just dropped is gone.
        editor_.reset();
        game_.reset();
        key_.clear();
        say(QStringLiteral("%1 is no longer installed.").arg(name));
        Q_EMIT back();
        return;
    }
    title_->setText(name);
    set_art(cover, hero);
    show_game_facts();
    show_profile_facts();
    show_launcher_texts();
    stored_ = editor_->read();
    state_ = stored_.state;
    clean_state_ = state_;
    read_baseline();
    rebuild_expert(editor_->recommended());
    fill_proton();
    global_row_->set_checked(editor_->uses_global());
    refresh_history();
    advanced_->set_open(false);
    expert_->set_open(false);
    scroll_->verticalScrollBar()->setValue(0);
    sync();
}

void GamePage::set_art(const QString& cover, const QString& hero) {
    cover_ = cover;
    hero_ = hero;
    QPixmap picture;
    if (!cover.isEmpty() && picture.load(cover)) {
        cover_label_->setPixmap(graphics::rounded(picture, 64, 96, 4));
        cover_label_->show();
    } else {
        cover_label_->clear();
        cover_label_->hide();
    }
    fit_header();
}

QString GamePage::app_id() const { return key_; }

bool GamePage::is_dirty() const {
    if (!editor_) return false;
    if (!baseline_) return true;
    try {
        return qs(editor_->preview(state_)) != *baseline_;
    } catch (const std::exception&) {
        return true;  // what a save would write is not known, so it cannot match
    }
}

bool GamePage::library_reloaded() {
    if (!editor_) return true;
    if (!games_.library()->find(key_.toStdString())) {
        const QString name = name_;
        ++generation_;
        editor_.reset();
        game_.reset();
        key_.clear();
        say(QStringLiteral("%1 is no longer installed.").arg(name));
        Q_EMIT back();
        return false;
    }
    // A page without edits of the user's shows the game as it is now; with edits, they stay
    // and are compared with what the launcher holds now (the rescan may follow a rewrite of
    // every game with the global features, or new community profiles).
    if (state_ == clean_state_) {
        load(key_, name_, cover_, hero_);
        return true;
    }
    try {
        game_ = editor_->game();
        stored_ = editor_->read();
        read_baseline();
        show_game_facts();
        show_profile_facts();
        rebuild_expert(editor_->recommended());
        fill_proton();
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
    sync();
    return true;
}

// ---- loading -------------------------------------------------------------------------------------

void GamePage::show_game_facts() {
    const QString path = qs(game_->ref_text("path"));
    path_->ensurePolished();
    path_->setText(QFontMetrics(path_->font()).elidedText(path, Qt::ElideMiddle, 640));
    path_->setToolTip(path);
    path_->setVisible(!path.isEmpty());
    fit_header();

    QString where = qs(game_->launcher());
    if (game_->source == games::Source::steam) {
        where = QStringLiteral("Steam");
    } else if (game_->source == games::Source::shortcut) {
        where = QStringLiteral("Steam (non-Steam game)");
    } else if (!game_->store.empty() && game_->store != game_->launcher()) {
        where = qs(game_->store) + QStringLiteral(" · ") + where;
    }
    stats_.at(QStringLiteral("Launcher"))->set(where);
    const app::PlayStats played = editor_->play_stats();
    stats_.at(QStringLiteral("Last Played"))->set(game::ago(played.last));
    stats_.at(QStringLiteral("Total Time"))->set(game::play_time(played.minutes));
}

void GamePage::show_profile_facts() {
    const auto profile = editor_->profile();
    has_recommendation_ = editor_->has_recommendation();
    optimize_btn_->setEnabled(has_recommendation_);
    if (has_recommendation_) {
        optimize_btn_->setToolTip(QStringLiteral("Apply the best settings the community found for this game and your graphics card."));
    } else if (profile) {
        optimize_btn_->setToolTip(QStringLiteral("None of this game's community settings can be used on this system."));
    } else {
        optimize_btn_->setToolTip(QStringLiteral("No community profile for this game yet."));
    }
    if (auto* model = qobject_cast<QStandardItemModel*>(profile_row_->combo()->model())) {
        model->item(1)->setEnabled(has_recommendation_);
    }

    QString profile_name = name_;
    QString notes;
    if (profile) {
        const std::string own = json_text(json_member(*profile, "name"));
        if (!own.empty()) profile_name = qs(own);
        notes = qs(json_text(json_member(*profile, "notes"))).trimmed();
    }
    const QString gpu =
        machine_->gpu.vendor == gpu_detect::Vendor::unknown ? QStringLiteral("default") : qs(machine_->gpu.vendor_label());
    provenance_->setToolTip({});
    if (has_recommendation_) {
        QString text = QStringLiteral("✦ Recommended uses the community profile for %1 (%2 settings).").arg(profile_name, gpu);
        const launch::Recommendation recommendation = editor_->recommendation();
        if (!recommendation.left_out.empty()) {
            // What a downloaded profile asked for and did not get, so nobody wonders where it went.
            const auto count = static_cast<int>(recommendation.left_out.size());
            text += count == 1 ? QStringLiteral(" 1 of its entries is not applied here.")
                               : QStringLiteral(" %1 of its entries are not applied here.").arg(count);
            QStringList lines;
            for (const auto& left : recommendation.left_out) lines << QStringLiteral("%1 — %2").arg(qs(left.entry), qs(left.reason));
            provenance_->setToolTip(lines.join(QLatin1Char('\n')));
        }
        provenance_->setText(text);
    } else if (profile) {
        provenance_->setText(QStringLiteral("There's a community profile for %1, but none of its settings can be used on this "
                                            "system — see Settings → Optional tools.")
                                 .arg(profile_name));
    } else {
        provenance_->setText(QStringLiteral("No community profile for this game yet — pick what you like."));
    }
    notes_->setText(notes);
    notes_section_->setVisible(!notes.isEmpty());
}

void GamePage::show_launcher_texts() {
    const QString name = launcher();
    save_btn_->setText(QStringLiteral("Save to %1").arg(name));
    command_card_->set_title(name == QStringLiteral("Steam") ? QStringLiteral("Steam launch options")
                                                           : QStringLiteral("Launch settings (as %1 will use them)").arg(name));
    preview_box_->setPlaceholderText(QStringLiteral("(nothing — %1 starts the game normally)").arg(name));
    extras_note_->setText(
        QStringLiteral("Anything set in %1 that this app doesn't recognise is kept here, so nothing is lost.").arg(name));
}

// The launch text matching what the launcher stores: the preview of the state read from it,
// or Steam's own text when that lacks variables the settings now set (so the page offers to
// write them).
void GamePage::read_baseline() {
    baseline_.reset();
    resave_ = false;
    try {
        QString base = qs(editor_->preview(stored_.state));
        if (games::in_steam(game_->source) && game::resave_needed(stored_.launch, base.toStdString(), editor_->layer())) {
            base = qs(stored_.launch);
            resave_ = true;
        }
        baseline_ = base;
    } catch (const std::exception&) {
        // Tried again at the next sync; until then the page cannot tell what is saved.
    }
}

bool GamePage::same_game(quint64 generation) const { return editor_ && generation == generation_; }

QString GamePage::launcher() const { return game_ ? qs(game_->launcher()) : QStringLiteral("Steam"); }

launch::Runtime GamePage::runtime() const { return game_ ? game_->runtime : launch::Runtime::proton; }

void GamePage::say(const QString& text) const {
    if (status_) status_(text);
}

}  // namespace kestrune::ui::pages
