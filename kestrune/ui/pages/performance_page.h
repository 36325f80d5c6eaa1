#pragma once

#include "kestrune/service/machine.h"
#include "kestrune/system/monitor.h"

#include <QString>
#include <QStringView>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

class QLabel;

namespace kestrune::ui::kit::graphics {
class StatTile;
}

// Live readings of the graphics card, the processor and the memory.
namespace kestrune::ui::pages {

// A reading as the monitor pages show it: the whole number and its unit, or "—" when the
// reading is absent.
QString reading_text(std::optional<double> value, QStringView unit);

class PerformancePage : public QWidget {
    Q_OBJECT
public:
    explicit PerformancePage(std::shared_ptr<const service::Machine> machine, QWidget* parent = nullptr);

    // The tile of a reading ("gpu_usage", "vram", "fan", ...); null for an unknown key.
    kit::graphics::StatTile* tile(const QString& key) const;
    // Why some readings show "—"; empty while every reading arrives.
    QLabel* note() const { return note_; }

public Q_SLOTS:
    void on_snapshot(const kestrune::system::monitor::Snapshot& snapshot);

private:
    void show_reading(const QString& key, std::optional<double> raw, const QString& text, const QString& sub = {});

    std::shared_ptr<const service::Machine> machine_;
    std::map<QString, kit::graphics::StatTile*> tiles_;
    QLabel* note_ = nullptr;
};

}  // namespace kestrune::ui::pages
