#include "kestrune/ui/pages/tuning_page.h"

#include "kestrune/ui/pages/placeholder.h"

namespace kestrune::ui::pages {

TuningPage::TuningPage(std::shared_ptr<const app::Machine> machine, Status status, QWidget* parent)
    : QWidget(parent), machine_(std::move(machine)), status_(std::move(status)) {
    fill_placeholder(this, QStringLiteral("Tuning"));
}

void TuningPage::on_snapshot(const kestrune::monitor::Snapshot&) {}

}  // namespace kestrune::ui::pages
