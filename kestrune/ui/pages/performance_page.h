#pragma once

#include "kestrune/service/machine.h"
#include "kestrune/system/monitor.h"

#include <QWidget>

#include <memory>

// Live readings of the graphics card, the processor and the memory.
namespace kestrune::ui::pages {

class PerformancePage : public QWidget {
    Q_OBJECT
public:
    explicit PerformancePage(std::shared_ptr<const app::Machine> machine, QWidget* parent = nullptr);

public Q_SLOTS:
    void on_snapshot(const kestrune::monitor::Snapshot& snapshot);

private:
    std::shared_ptr<const app::Machine> machine_;
};

}  // namespace kestrune::ui::pages
