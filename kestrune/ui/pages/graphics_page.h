#pragma once

#include "kestrune/service/global.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressDialog;
class QPushButton;
class QThread;

namespace kestrune::ui::rows {
class Row;
}

// The global features, which apply to every game that does not opt out, and applying them.
namespace kestrune::ui::pages {

class GraphicsPage : public QWidget {
    Q_OBJECT
public:
    // `steam_root` picks Steam's own shutdown command when Steam must close before applying.
    GraphicsPage(app::GlobalFeatures features, std::shared_ptr<const app::Machine> machine,
                 std::optional<std::filesystem::path> steam_root, Status status, QWidget* parent = nullptr);
    // Waits for an apply still writing games: stopping halfway would leave the records behind
    // the files.
    ~GraphicsPage() override;

    // Shows the stored choices again.
    void sync_controls();
    // The summary line and whether "Apply to all games" can be clicked.
    void refresh_summary();

    // A feature's row; null for a feature this machine does not show.
    rows::Row* row(const QString& feature) const;
    QLabel* summary() const { return summary_; }
    QPushButton* apply_btn() const { return apply_btn_; }
    // Games are being written on the apply's own thread.
    bool applying() const { return worker_ != nullptr; }

Q_SIGNALS:
    // After every attempt to apply to all games, whether or not every game could be written.
    void applied();

private:
    struct Outcome {
        int changed = 0;
        std::optional<QString> error;
    };

    void build_row(const global_features::Feature& feature, const global_features::Context& context);
    void store(const std::string& feature, const settings::FeatureChoice& choice);
    void apply_to_all();
    void finish_apply(const Outcome& outcome);

    app::GlobalFeatures features_;
    std::shared_ptr<const app::Machine> machine_;
    std::optional<std::filesystem::path> steam_root_;
    Status status_;
    std::map<std::string, rows::Row*> rows_;
    QLabel* summary_ = nullptr;
    QPushButton* apply_btn_ = nullptr;
    bool launcher_found_ = false;
    QThread* worker_ = nullptr;
    QProgressDialog* progress_ = nullptr;
};

}  // namespace kestrune::ui::pages
