// Showing the gamescope rows, the preview with the save state, and the troubleshooting rows.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/pages/game_state.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextEdit>

namespace kestrune::ui::pages {

using game::qs;

namespace {

// A style sheet is parsed again on every set, and the save state is set on every keystroke.
void game_set_colour(QLabel* label, QStringView role) {
    const QString sheet = QStringLiteral("color: %1;").arg(theme::P(role));
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

}  // namespace

void GamePage::sync_gamescope() {
    const bool present = state_.gamescope.has_value();
    const bool installed = machine_->has_tool("gamescope");
    gamescope_row_->set_checked(present);
    // Settings made while Gamescope was installed can still be switched off after it is gone; the
    // note then says what is missing.
    gamescope_row_->set_available(installed || present);
    gamescope_row_->set_note(installed ? QString() : QStringLiteral("Needs Gamescope — see Settings → Optional tools."));
    // The detail rows have nothing to show without settings, so they are hidden and the lists are
    // filled only when there are some.
    for (rows::Row* row : {screen_row_, render_row_, refresh_row_, fsr_row_, fullscreen_row_, hdr_row_}) {
        display_->set_row_visible(row, present);
    }
    if (present) sync_gamescope_lists(*state_.gamescope);
}

void GamePage::sync_gamescope_lists(const launch::Gamescope& gamescope) {
    // Sizes and rates the lists lack are added, and stay for later games.
    QComboBox* screen = screen_row_->combo();
    QString size;
    // A screen size needs both sides. With one missing the key stays empty and no entry is added.
    if (gamescope.output_w && gamescope.output_h) size = game::size_text(*gamescope.output_w, *gamescope.output_h);
    if (!size.isEmpty() && screen->findData(size) < 0) screen->addItem(game::shown_size(size), size);
    rows::set_combo(screen, size);

    QComboBox* render = render_row_->combo();
    QString render_size;
    // A width without a height still gets an entry: 1280 alone becomes "1280x0", shown as "1280 ×
    // 0".
    if (gamescope.render_w) render_size = game::size_text(*gamescope.render_w, gamescope.render_h.value_or(0));
    if (!render_size.isEmpty() && render->findData(render_size) < 0) render->addItem(game::shown_size(render_size), render_size);
    rows::set_combo(render, render_size);

    QComboBox* refresh = refresh_row_->combo();
    if (gamescope.refresh && refresh->findData(*gamescope.refresh) < 0) {
        // Finds the first entry that is not smaller, so the list stays in rising order if it was
        // before: 70 goes between 60 and 72. An entry whose data is not a number counts as 0 and
        // is passed over.
        int at = 0;
        while (at < refresh->count() && refresh->itemData(at).toInt() < *gamescope.refresh) ++at;
        refresh->insertItem(at, QStringLiteral("%1 Hz").arg(*gamescope.refresh), *gamescope.refresh);
    }
    // The rate is passed as a number because the entries carry numbers; an unset rate becomes an
    // invalid QVariant.
    rows::set_combo(refresh, gamescope.refresh ? QVariant(*gamescope.refresh) : QVariant());

    fsr_row_->set_checked(gamescope.fsr);
    fullscreen_row_->set_checked(gamescope.fullscreen);
    hdr_row_->set_checked(gamescope.hdr);
    for (rows::Row* row : {screen_row_, render_row_, refresh_row_}) row->set_on(true);
}

void GamePage::sync_preview() {
    QString failure;
    try {
        // The saved text is read only while there is none yet, so after a failure each sync tries
        // again.
        if (!baseline_) read_baseline();
        preview_ = qs(editor_->preview(state_));
    } catch (const std::exception& error) {
        failure = QStringLiteral("Could not prepare the launch settings: %1").arg(qs(error.what()));
    }
    // Reading the baseline can leave it empty without an error, so both conditions are needed
    // before it is compared below.
    preview_ok_ = failure.isEmpty() && baseline_;
    if (!preview_ok_) {
        // Nothing that cannot be shown may be saved: the buttons wait for a preview that works.
        if (failure.isEmpty()) failure = QStringLiteral("Could not prepare the launch settings: the saved settings could not be read.");
        preview_box_->setPlainText(failure);
        save_state_->setText(failure);
        game_set_colour(save_state_, u"warning");
        // Undo stays open, as it is the way back from a state that cannot be previewed.
        undo_btn_->setEnabled(true);
        save_btn_->setEnabled(false);
        return;
    }
    // Setting the text again would lose the user's selection and scroll position, so an unchanged
    // preview is left alone.
    if (preview_box_->toPlainText() != preview_) preview_box_->setPlainText(preview_);
    // The launch texts are compared, not the states, so a change that is taken back, or one that
    // does not alter the text, reads as saved.
    const bool dirty = preview_ != *baseline_;
    save_state_->setText(dirty ? QStringLiteral("●  Changes not saved yet") : QStringLiteral("✓  Saved to %1").arg(launcher()));
    game_set_colour(save_state_, dirty ? u"warning" : u"dim");
    undo_btn_->setEnabled(dirty);
    // For a game in Steam, saving also waits until Steam is ready; other launchers need only a
    // change.
    save_btn_->setEnabled(dirty && (!games::in_steam(game_->source) || games_.steam_ready()));
}

// The game's own log comes first. The newest log in the folder may belong to another game, so it
// carries a remark that is shown in brackets after the date.
std::optional<std::pair<std::filesystem::path, QString>> GamePage::log_file() const {
    if (auto own = editor_->proton_log()) return std::make_pair(*own, QString());
    if (auto newest = editor_->newest_proton_log()) return std::make_pair(*newest, QStringLiteral("newest in the log folder"));
    return std::nullopt;
}

void GamePage::refresh_troubleshooting() {
    if (!editor_) return;
    try {
        const auto log = log_file();
        if (log) {
            const QFileInfo info(qs(log->first.string()));
            QString text = info.fileName() + QStringLiteral(" · ") +
                           QLocale::system().toString(info.lastModified(), QStringLiteral("dd MMM HH:mm"));
            if (!log->second.isEmpty()) text += QStringLiteral(" (%1)").arg(log->second);
            log_row_->value->setText(text);
        } else {
            log_row_->value->setText(QStringLiteral("Not written yet"));
        }
        log_open_->setEnabled(log.has_value());
        // Showing the log folder does not depend on a log, so this button stays on when opening
        // one is not possible.
        log_show_->setEnabled(true);
        // The help holds "<game id>" or "<id>", which would vanish as an unknown tag if it were
        // not escaped.
        log_row_->set_help(game::log_help(game_->source, launcher()).toHtmlEscaped());

        const auto folder = editor_->game_folder();
        folder_row_->value->setText(folder ? game::short_folder(*folder, QDir::homePath()) : QStringLiteral("Not found"));
        // The row may show a shortened path, so the tooltip carries the full one.
        folder_row_->value->setToolTip(folder ? qs(folder->string()) : QString());
        folder_open_->setEnabled(folder.has_value());
    } catch (const std::exception& error) {
        say(qs(error.what()));
    }
}

}  // namespace kestrune::ui::pages
