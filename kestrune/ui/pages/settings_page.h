#pragma once

#include "kestrune/service/system_view.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace kestrune::ui::kit::rows {
class Row;
class Section;
}  // namespace kestrune::ui::kit::rows

// Community profiles, update checks, optional tools and what Kestrune runs on.
namespace kestrune::ui::pages {

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    SettingsPage(service::SystemView system, Status status, QWidget* parent = nullptr);

    // The profiles card's "Update" button; the window disables it while a download runs.
    QPushButton* sync_btn() const { return sync_btn_; }
    // "{text} Checks {host} once a day; nothing is installed without asking."
    void set_update_text(const QString& text);
    // Reads the profiles and the optional tools again.
    void refresh();
    // Adds a card of another part of the program (the Proton builds) above "About".
    void insert_card(QWidget* card);

    // The parts the window and the tests look at.
    kit::rows::Row* profiles_row() const { return profiles_row_; }
    kit::rows::Row* update_row() const { return update_row_; }
    QCheckBox* auto_check() const { return auto_check_; }
    kit::rows::Section* tools_card() const { return tools_card_; }
    kit::rows::Section* about_card() const { return about_card_; }

Q_SIGNALS:
    void sync_requested();
    void update_check_requested();

private:
    void build_tools();
    void check_tools_again();
    void store_update_checks(bool on);

    service::SystemView system_;
    Status status_;
    QPushButton* sync_btn_ = nullptr;
    kit::rows::Row* profiles_row_ = nullptr;
    kit::rows::Row* update_row_ = nullptr;
    QCheckBox* auto_check_ = nullptr;
    kit::rows::Section* tools_card_ = nullptr;
    kit::rows::Section* about_card_ = nullptr;
};

}  // namespace kestrune::ui::pages
