// The window's online flows: the release check and its announcement bar, the in-place update
// of the AppImage, and the community profile download.

#include "kestrune/ui/main_window.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/version.h"
#include "kestrune/service/service.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/pages/library_page.h"
#include "kestrune/ui/pages/settings_page.h"
#include "kestrune/ui/workers/workers.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

namespace kestrune::ui {

namespace {

QString from_std(const std::string& text) { return QString::fromStdString(text); }

// The AppImage we run from, when it may be replaced in place.
std::optional<std::filesystem::path> replaceable_appimage() {
    // Empty both when running_appimage() gives no path and when can_replace() refuses the one it
    // gives. offer() and start_update() each ask anew, so a click follows the answer at that
    // moment, even if the button's text was chosen from an earlier one.
    auto path = online::updates::running_appimage();
    if (path && online::updates::can_replace(*path)) return path;
    return std::nullopt;
}

// A settings save that fails must not break the flow that made it; the next check will try
// again.
template <typename Store>
void store_quietly(Store store) {
    // Only Error ends here, as a line in the diagnostic log; an exception of another type still
    // passes through to the caller. The callable runs before this returns, so it may capture the
    // caller's locals by reference.
    try {
        store();
    } catch (const Error& error) {
        diag(std::string("[updates] could not save the settings: ") + error.what());
    }
}

}  // namespace

// ---- the release check ------------------------------------------------------------------------

void MainWindow::check_for_updates(bool manual) {
    // While a check runs, another request is dropped, and the answer is handled with the `manual`
    // of the request that started it.
    if (check_ && check_->isRunning()) return;
    // The finished worker is left to the event loop to delete, since one of its signals may still
    // be on the way when the pointer is replaced below.
    if (check_) check_->deleteLater();
    check_ = new workers::UpdateCheckWorker(this, setup_.version_url);
    // The signals don't say who asked, so `manual` is captured by value: the answer arrives long
    // after this method has returned. With `this` as the context object, the connection ends with
    // the window.
    connect(check_, &workers::UpdateCheckWorker::found, this,
            [this, manual](const online::updates::Release& release) { on_release_found(release, manual); });
    connect(check_, &workers::UpdateCheckWorker::latest, this, [this, manual] { on_newest(manual); });
    connect(check_, &workers::UpdateCheckWorker::failed, this,
            [this, manual](const QString& message) { on_check_failed(message, manual); });
    if (manual) status_(QStringLiteral("Checking for a newer version…"));
    check_->start();
}

void MainWindow::remember_check_time() {
    auto preferences = service_.preferences();
    store_quietly([&] { preferences.set_update_last_check(static_cast<double>(QDateTime::currentSecsSinceEpoch())); });
}

void MainWindow::on_release_found(const online::updates::Release& release, bool manual) {
    // The time is stored before the skipped version is looked at, so finding a skipped release
    // still counts as a completed check.
    remember_check_time();
    const QString version = from_std(release.version);
    settings_->set_update_text(QStringLiteral("Version %1 is available.").arg(version));
    // Skipping silences one exact version, and only for automatic checks. With 2.1 skipped, an
    // automatic check that finds 2.1 changes just the settings text, one that finds 2.2 shows the
    // bar, and a manual check shows the bar for either.
    if (!manual && service_.preferences().update_skipped() == release.version) return;
    offer(release);
}

void MainWindow::offer(const online::updates::Release& release) {
    // The bar's buttons act on this copy later, when the release passed in with the signal is
    // gone. It is set before the bar appears, so a visible bar has a release behind it.
    offered_ = release;
    // The label shows rich text, so the version string from the update site is escaped before it
    // goes between the tags.
    update_text_->setText(QStringLiteral("<b>Kestrune %1 is available</b> &nbsp;·&nbsp; you have %2")
                              .arg(from_std(release.version).toHtmlEscaped(), QString::fromLatin1(VERSION)));
    whats_new_btn_->setVisible(!release.notes.empty());
    // The same test picks the branch in start_update(), so the label names what a click will do:
    // replace the AppImage in place, or open the release's page in the browser.
    if (const auto appimage = replaceable_appimage()) {
        update_btn_->setText(QStringLiteral("Update now"));
        update_btn_->setToolTip(QStringLiteral("Downloads the new AppImage and replaces %1.").arg(from_std(appimage->string())));
    } else {
        update_btn_->setText(QStringLiteral("Download"));
        update_btn_->setToolTip(QStringLiteral("Opens %1").arg(from_std(release.page)));
    }
    update_bar_->show();
}

void MainWindow::on_newest(bool manual) {
    remember_check_time();
    const QString current = QString::fromLatin1(VERSION);
    settings_->set_update_text(QStringLiteral("You have the newest version (%1).").arg(current));
    // An automatic check that finds nothing new stays quiet apart from the settings text.
    if (manual) status_(QStringLiteral("✓  You have the newest version (%1).").arg(current));
}

void MainWindow::on_check_failed(const QString& message, bool manual) {
    // The time is not stored, so the next start tries again.
    diag("[updates] check failed: " + message.toStdString());
    // An automatic check that fails, for example while offline, leaves only the log line: no
    // dialog, and the settings page keeps the text it had.
    if (!manual) return;
    const QString host = QUrl(from_std(setup_.version_url)).host();
    settings_->set_update_text(QStringLiteral("Couldn't reach %1 — try again later.").arg(host));
    dialogs::warning(this, QStringLiteral("Could not check for updates"),
                     QStringLiteral("The download site could not be reached:\n\n%1").arg(message));
}

// ---- the update bar ---------------------------------------------------------------------------

void MainWindow::show_whats_new() {
    if (!offered_) return;
    // Without a release date the whole bracketed part is dropped, so the heading doesn't end in an
    // empty "()".
    const QString when = offered_->released.empty() ? QString()
                                                    : QStringLiteral(" (%1)").arg(from_std(offered_->released).toHtmlEscaped());
    QString items;
    for (const auto& note : offered_->notes) items += QStringLiteral("<li>%1</li>").arg(from_std(note).toHtmlEscaped());
    // One arg() call with three strings fills the places in a single pass, so a "%2" inside a note
    // stays as written instead of being taken for a placeholder.
    dialogs::information(this, QStringLiteral("What's new"),
                         QStringLiteral("<b>Kestrune %1</b>%2<ul>%3</ul>")
                             .arg(from_std(offered_->version).toHtmlEscaped(), when, items));
}

void MainWindow::skip_version() {
    if (offered_) {
        auto preferences = service_.preferences();
        // on_release_found() compares later releases with this value. The bar is hidden below even
        // if the save fails; the next automatic check would then offer the same version again.
        store_quietly([&] { preferences.set_update_skipped(offered_->version); });
    }
    update_bar_->hide();
}

void MainWindow::start_update() {
    if (!offered_) return;
    const auto appimage = replaceable_appimage();
    if (!appimage) {
        desktop::open_url(from_std(offered_->page));
        return;
    }
    // This is what keeps a second download from starting, as nothing here asks whether one is
    // running. on_update_failed() enables the button again.
    update_btn_->setEnabled(false);
    download_dialog_ = new QProgressDialog(QStringLiteral("Downloading Kestrune %1…").arg(from_std(offered_->version)),
                                           QString(), 0, 100, this);
    download_dialog_->setWindowTitle(QStringLiteral("Updating"));
    download_dialog_->setCancelButton(nullptr);
    // By default the dialog waits to see whether the work takes long enough to be worth showing;
    // zero turns that wait off.
    download_dialog_->setMinimumDuration(0);
    // With auto-close and auto-reset left on, the dialog would reset and hide itself at 100
    // percent, before the worker has said whether the update was installed. It stays until
    // on_update_installed() or on_update_failed() removes it.
    download_dialog_->setAutoClose(false);
    download_dialog_->setAutoReset(false);
    download_dialog_->setWindowModality(Qt::WindowModal);
    download_dialog_->setValue(0);
    download_dialog_->show();

    if (download_) download_->deleteLater();
    download_ = new workers::UpdateDownloadWorker(*offered_, *appimage, this);
    // The lambda keeps its own guarded pointer to this run's dialog. It turns null when the dialog
    // is deleted, so a late progress signal does nothing.
    QPointer<QProgressDialog> dialog = download_dialog_;
    connect(download_, &workers::UpdateDownloadWorker::progress, this, [dialog](int percent) {
        if (dialog) dialog->setValue(percent);
    });
    connect(download_, &workers::UpdateDownloadWorker::done, this, &MainWindow::on_update_installed);
    connect(download_, &workers::UpdateDownloadWorker::failed, this, &MainWindow::on_update_failed);
    // The thread finishes after success and after failure alike, so a close that waits for the
    // download goes on either way.
    connect(download_, &QThread::finished, this, &MainWindow::resume_close);
    download_->start();
}

void MainWindow::on_update_installed(const QString& path) {
    if (download_dialog_) download_dialog_->deleteLater();
    update_bar_->hide();
    // The update button stays disabled: the file on disk is already the new version.
    const QString version = offered_ ? from_std(offered_->version) : QString();
    // Closing waited for this download; the new version starts next time.
    if (closing_) return;
    if (!dialogs::question(this, QStringLiteral("Update installed"),
                           QStringLiteral("Kestrune %1 is installed. Restart now to use it?").arg(version))) {
        return;
    }
    // The new AppImage outlives us: its own session, its output discarded, and none of the
    // mount and library paths of the copy that is about to quit.
    if (!desktop::start_detached(path, {})) {
        dialogs::warning(this, QStringLiteral("Could not restart"),
                         QStringLiteral("Kestrune %1 is installed, but it could not be started:\n\n%2\n\nStart it yourself.")
                             .arg(version, path));
        return;
    }
    // Reached only once the new copy has started; if the user declines or the start fails, the
    // window stays open.
    close();
}

void MainWindow::on_update_failed(const QString& message) {
    if (download_dialog_) download_dialog_->deleteLater();
    update_btn_->setEnabled(true);
    // While closing, the message goes to the log, since a modal dialog would hold up the close
    // until someone answers it.
    if (closing_) {
        diag("[updates] update failed: " + message.toStdString());
        return;
    }
    dialogs::warning(this, QStringLiteral("Update failed"),
                     QStringLiteral("The update could not be installed:\n\n%1\n\nYou can also download it from %2")
                         .arg(message, from_std(online::updates::DOWNLOAD_PAGE)));
}

// ---- the profile download ---------------------------------------------------------------------

void MainWindow::start_sync() {
    // No new download begins once the window is closing, because the close would then have to wait
    // for that one too.
    if (closing_ || (sync_ && sync_->isRunning())) return;
    // The button comes back in on_profiles_failed(), or after a success once the pages have been
    // reloaded.
    settings_->sync_btn()->setEnabled(false);
    if (sync_) sync_->deleteLater();
    sync_ = new workers::SyncWorker(service_.system_view().profiles_dir(), this, setup_.profiles_api);
    connect(sync_, &workers::SyncWorker::status, this, [this](const QString& text) { status_(text); });
    connect(sync_, &workers::SyncWorker::done, this, &MainWindow::on_profiles_done);
    connect(sync_, &workers::SyncWorker::failed, this, &MainWindow::on_profiles_failed);
    connect(sync_, &QThread::finished, this, &MainWindow::resume_close);
    sync_->start();
}

void MainWindow::on_profiles_done(int added, int changed) {
    // With the window on its way out, the pages aren't reloaded; the downloaded files are picked
    // up from the folder at the next start.
    if (closing_) return;
    // The service re-reads the profiles folder and the pages show the new profiles; a save
    // that is waiting for Steam to quit finishes first.
    desktop::when_launchers_settled(this, [this, added, changed] {
        // The service goes first, because the error report and both pages take their profiles from
        // it. The button is enabled inside this callback, so it stays off while the reload is
        // still waiting for a launcher.
        service_.reload_profiles();
        print_profile_errors();
        library_->reload();
        settings_->refresh();
        settings_->sync_btn()->setEnabled(true);
        status_(QStringLiteral("✓  Profiles updated — %1 new, %2 changed.").arg(added).arg(changed));
    });
}

void MainWindow::on_profiles_failed(const QString& message) {
    if (closing_) return;
    settings_->sync_btn()->setEnabled(true);
    dialogs::warning(this, QStringLiteral("Could not update profiles"),
                     QStringLiteral("The community profiles could not be downloaded:\n\n%1\n\nCheck your internet connection "
                                    "and try again.")
                         .arg(message));
}

}  // namespace kestrune::ui
