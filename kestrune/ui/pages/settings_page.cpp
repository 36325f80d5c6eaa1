#include "kestrune/ui/pages/settings_page.h"

#include "kestrune/ui/pages/placeholder.h"

#include <QPushButton>

namespace kestrune::ui::pages {

SettingsPage::SettingsPage(app::SystemView system, Status status, QWidget* parent)
    : QWidget(parent), system_(std::move(system)), status_(std::move(status)) {
    fill_placeholder(this, QStringLiteral("Settings"));
    sync_btn_ = new QPushButton(QStringLiteral("Update"), this);
    sync_btn_->hide();
}

void SettingsPage::set_update_text(const QString&) {}

void SettingsPage::refresh() {}

}  // namespace kestrune::ui::pages
