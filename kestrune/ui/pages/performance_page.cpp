#include "kestrune/ui/pages/performance_page.h"

#include "kestrune/ui/pages/placeholder.h"

namespace kestrune::ui::pages {

PerformancePage::PerformancePage(std::shared_ptr<const app::Machine> machine, QWidget* parent)
    : QWidget(parent), machine_(std::move(machine)) {
    fill_placeholder(this, QStringLiteral("Performance"));
}

void PerformancePage::on_snapshot(const kestrune::monitor::Snapshot&) {}

}  // namespace kestrune::ui::pages
