#pragma once

#include "kestrune/service/global.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/status.h"

#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>

// The global features, which apply to every game that does not opt out, and applying them.
namespace kestrune::ui::pages {

class GraphicsPage : public QWidget {
    Q_OBJECT
public:
    // `steam_root` picks Steam's own shutdown command when Steam must close before applying.
    GraphicsPage(app::GlobalFeatures features, std::shared_ptr<const app::Machine> machine,
                 std::optional<std::filesystem::path> steam_root, Status status, QWidget* parent = nullptr);

    // Shows the stored choices again.
    void sync_controls();

Q_SIGNALS:
    void applied();

private:
    app::GlobalFeatures features_;
    std::shared_ptr<const app::Machine> machine_;
    std::optional<std::filesystem::path> steam_root_;
    Status status_;
};

}  // namespace kestrune::ui::pages
