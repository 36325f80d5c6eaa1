#pragma once

#include "kestrune/service/system_view.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QWidget>

class QPushButton;

// Community profiles, update checks, optional tools and what Kestrune runs on.
namespace kestrune::ui::pages {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(app::SystemView system, Status status, QWidget* parent = nullptr);

    // The profiles card's "Update" button; the window disables it while a download runs.
    QPushButton* sync_btn() const { return sync_btn_; }
    // "{text} Checks {host} once a day; nothing is installed without asking."
    void set_update_text(const QString& text);
    // Reads the profiles and the optional tools again.
    void refresh();

Q_SIGNALS:
    void sync_requested();
    void update_check_requested();

private:
    app::SystemView system_;
    Status status_;
    QPushButton* sync_btn_ = nullptr;
};

}  // namespace kestrune::ui::pages
