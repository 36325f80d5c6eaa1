// The game page's header (back button, cover, title, path, Launch and Optimize, the stats
// card with the Proton drop-down), the need-Proton box and the footer with Undo and Save.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrune::ui::pages {

using widgets::button;
using widgets::label;

QWidget* GamePage::build_header() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("clear"));
    auto* lay = new QVBoxLayout(header);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addWidget(button(QStringLiteral("‹  All games"), QStringLiteral("secondary"), [this] { Q_EMIT back(); }));
    top->addStretch();
    lay->addLayout(top);

    // The cover with the title block, and the stats card beside them (or under them).
    auto* identity = new QHBoxLayout;
    identity->setSpacing(16);
    cover_label_ = new QLabel;
    cover_label_->setFixedSize(64, 96);
    cover_label_->hide();
    identity->addWidget(cover_label_, 0, Qt::AlignTop);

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
    launch_btn_ = button(QStringLiteral("▶  Launch Game"), QStringLiteral("primary"), [this] { launch(); });
    optimize_btn_ = button(QStringLiteral("✦  Optimize"), QStringLiteral("secondary"), [this] { optimize(); });
    actions->addWidget(launch_btn_);
    actions->addWidget(optimize_btn_);
    actions->addStretch();
    text->addLayout(actions);
    text->addStretch();
    identity->addLayout(text, 1);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
    row->setSpacing(16);
    row->addLayout(identity, 1);
    header_identity_ = identity;
    header_row_ = row;
    stats_card_ = build_stats();
    row->addWidget(stats_card_, 0, Qt::AlignTop);
    lay->addLayout(row);
    return header;
}

QWidget* GamePage::build_stats() {
    const QString runs_with = QStringLiteral("Runs With");
    rows::StatsCard card = rows::stats_card(
        {QStringLiteral("Last Played"), QStringLiteral("Total Time"), QStringLiteral("Launcher"), runs_with});
    card.frame->setMinimumWidth(520);
    static_cast<QHBoxLayout*>(card.frame->layout())->setStretchFactor(card.boxes.at(runs_with), 2);
    stats_ = card.boxes;

    proton_combo_ = widgets::combo();
    proton_combo_->setObjectName(QStringLiteral("statCombo"));
    proton_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    stats_.at(runs_with)->add_widget(proton_combo_);
    connect(proton_combo_, &QComboBox::activated, this, &GamePage::on_proton_chosen);
    return card.frame;
}

// The boxes share the card by their stretch, which would wrap a date or cut the Proton's name
// short; each keeps at least the width of what it shows, and the card grows instead.
void GamePage::fit_stats() {
    for (const auto& [title, box] : stats_) {
        const QFontMetrics metrics(box->value->font());
        box->value->setMinimumWidth(std::min(metrics.horizontalAdvance(box->value->text()) + 4, 220));
    }
    proton_combo_->setMinimumWidth(proton_combo_->sizeHint().width());
    fit_header();
}

// Side by side the title block and the stats card need the width of both; in a narrow window
// (or with a long path or Proton name) the card goes under the title instead of pushing the
// page past the window's edge, where it would be cut off.
void GamePage::fit_header() {
    if (!header_row_ || !scroll_) return;
    const QMargins margins = scroll_->widget()->layout()->contentsMargins();
    const int available = scroll_->viewport()->width() - margins.left() - margins.right();
    const int side_by_side =
        header_identity_->minimumSize().width() + header_row_->spacing() + stats_card_->minimumSizeHint().width();
    const auto direction = side_by_side <= available ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (header_row_->direction() != direction) header_row_->setDirection(direction);
}

QWidget* GamePage::build_need_proton() {
    need_proton_ = new QWidget;
    need_proton_->setObjectName(QStringLiteral("clear"));
    auto* lay = new QHBoxLayout(need_proton_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    need_banner_ = widgets::banner({});
    lay->addWidget(need_banner_, 1);
    need_button_ = button(QStringLiteral("Use Proton"), QStringLiteral("primary"), [this] { use_best_proton(); });
    lay->addWidget(need_button_);
    need_proton_->hide();
    return need_proton_;
}

QFrame* GamePage::build_footer() {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("bar"));
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(24, 10, 24, 10);
    save_state_ = label({}, QStringLiteral("muted"));
    lay->addWidget(save_state_);
    lay->addStretch();
    history_btn_ = button(QStringLiteral("History"), QStringLiteral("secondary"), [this] { show_history(); });
    undo_btn_ = button(QStringLiteral("Undo"), QStringLiteral("secondary"), [this] { undo(); });
    save_btn_ = button(QStringLiteral("Save to Steam"), QStringLiteral("primary"), [this] { save(); });
    save_btn_->setMinimumWidth(150);
    lay->addWidget(history_btn_);
    lay->addWidget(undo_btn_);
    lay->addWidget(save_btn_);
    return bar;
}

}  // namespace kestrune::ui::pages
