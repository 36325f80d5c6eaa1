#include "kestrune/ui/pages/graphics_page.h"

#include "kestrune/ui/pages/placeholder.h"

namespace kestrune::ui::pages {

GraphicsPage::GraphicsPage(app::GlobalFeatures features, std::shared_ptr<const app::Machine> machine,
                           std::optional<std::filesystem::path> steam_root, Status status, QWidget* parent)
    : QWidget(parent), features_(std::move(features)), machine_(std::move(machine)), steam_root_(std::move(steam_root)),
      status_(std::move(status)) {
    fill_placeholder(this, QStringLiteral("Graphics"));
}

void GraphicsPage::sync_controls() {}

}  // namespace kestrune::ui::pages
