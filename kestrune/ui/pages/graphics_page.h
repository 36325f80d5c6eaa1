#pragma once

#include "kestrune/service/global.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/status.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QThread;
class QTimer;

namespace kestrune::ui::kit::rows {
class Row;
}

// The global features, which apply to every game that does not opt out, and applying them.
namespace kestrune::ui::pages {

class GraphicsPage : public QWidget {
    Q_OBJECT
public:
    // `steam_root` picks Steam's own shutdown command when Steam must close before applying.
    GraphicsPage(service::GlobalFeatures features, std::shared_ptr<const service::Machine> machine,
                 std::optional<std::filesystem::path> steam_root, Status status, QWidget* parent = nullptr);
    // Finishes an apply still under way: stopping halfway would leave the records behind the
    // files.
    ~GraphicsPage() override;

    // Shows the stored choices again.
    void sync_controls();
    // The summary line and whether "Apply to all games" can be clicked.
    void refresh_summary();

    // A feature's row; null for a feature this machine does not show.
    kit::rows::Row* row(const QString& feature) const;
    QLabel* summary() const { return summary_; }
    QPushButton* apply_btn() const { return apply_btn_; }
    // An apply to all games is under way.
    bool applying() const { return apply_ != nullptr; }
    // The box that keeps the window still while the games are written; null otherwise.
    QWidget* busy_box() const;

Q_SIGNALS:
    // After every attempt to apply to all games, whether or not every game could be written.
    void applied();

private:
    void build_row(const launch::global_features::Feature& feature, const launch::global_features::Context& context);
    void store(const std::string& feature, const service::settings::FeatureChoice& choice);
    void apply_to_all();
    void apply_step();
    void show_progress(const QString& what, int done, int total);
    void writing_done();
    void finish_apply();

    service::GlobalFeatures features_;
    std::shared_ptr<const service::Machine> machine_;
    std::optional<std::filesystem::path> steam_root_;
    Status status_;
    std::map<std::string, kit::rows::Row*> rows_;
    QLabel* summary_ = nullptr;
    QPushButton* apply_btn_ = nullptr;
    bool launcher_found_ = false;

    // The apply under way: its steps, the thread that writes the files, the timer that shows
    // how far the writing got, and the busy box.
    std::unique_ptr<service::GlobalApply> apply_;
    QThread* writer_ = nullptr;
    QTimer* poll_ = nullptr;
    class BusyBox;
    BusyBox* busy_ = nullptr;
    QString last_progress_;
    QElapsedTimer progress_clock_;
};

}  // namespace kestrune::ui::pages
