#pragma once

#include "kestrune/service/machine.h"
#include "kestrune/system/monitor.h"
#include "kestrune/ui/status.h"

#include <QWidget>

#include <memory>

// What the card does right now, and fans, power and clocks handed over to LACT.
namespace kestrune::ui::pages {

class TuningPage : public QWidget {
    Q_OBJECT
public:
    TuningPage(std::shared_ptr<const app::Machine> machine, Status status, QWidget* parent = nullptr);

public Q_SLOTS:
    void on_snapshot(const kestrune::monitor::Snapshot& snapshot);

private:
    std::shared_ptr<const app::Machine> machine_;
    Status status_;
};

}  // namespace kestrune::ui::pages
