/*
 * Turns a settings file that could not be read into one question and carries out the answer. The
 * problem recorded in the preferences supplies the text and decides whether a last good copy can
 * be chosen. Restoring that copy or starting from the defaults returns true; putting it off, or a
 * failure while replacing the settings, returns false.
 */
#include "kestrune/ui/settings_recovery.h"

#include "kestrune/service/preferences.h"
#include "kestrune/ui/dialogs.h"

#include <exception>

namespace kestrune::ui {

namespace {

QString file_name(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

}  // namespace

bool offer_settings_recovery(QWidget* parent, service::Preferences preferences, const Status& status) {
    const auto& problem = preferences.settings_problem();
    if (!problem) return false;
    // The path and the reason are escaped because a Qt message box may take its text for rich
    // text, where a "<" in either would be read as markup.
    QString text = QStringLiteral("Kestrune's settings file %1 could not be read (%2), so nothing will be saved over it until "
                                  "you choose what to use instead")
                       .arg(QString::fromStdString(problem->file.string()).toHtmlEscaped(),
                            QString::fromStdString(problem->why).toHtmlEscaped());
    if (problem->kept_as) text += QStringLiteral("; a copy is kept as %1").arg(file_name(*problem->kept_as).toHtmlEscaped());
    text += QStringLiteral(".");
    const bool has_good = problem->last_good.has_value();
    const int picked = dialogs::choose(parent, QMessageBox::Warning, QStringLiteral("Settings could not be read"), text,
                                       {{QStringLiteral("Use the last good copy"), QMessageBox::AcceptRole, has_good},
                                        {QStringLiteral("Start from the defaults"), QMessageBox::DestructiveRole},
                                        {QStringLiteral("Decide later"), QMessageBox::RejectRole}});
    try {
        // The numbers follow the order of the buttons above, so reordering them means changing
        // these tests too. The first choice also needs has_good, so a restore is never tried
        // without a copy.
        if (picked == 0 && has_good) {
            preferences.restore_last_good_settings();
            status(QStringLiteral("✓  The last good copy of the settings is in use again."));
            return true;
        }
        if (picked == 1) {
            preferences.start_settings_from_defaults();
            status(QStringLiteral("✓  Settings start from the defaults; the unreadable file was kept aside."));
            return true;
        }
    } catch (const std::exception& error) {
        dialogs::critical(parent, QStringLiteral("Could not restore the settings"),
                          QStringLiteral("The settings could not be replaced:\n\n") + QString::fromStdString(error.what()));
    }
    return false;
}

}  // namespace kestrune::ui
