#pragma once

#include "kestrune/service/machine.h"
#include "kestrune/system/monitor.h"
#include "kestrune/system/system_check.h"
#include "kestrune/ui/status.h"

#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class QLabel;

namespace kestrune::ui::kit::rows {
class Section;
}

// What the card does right now, and fans, power and clocks handed over to LACT.
namespace kestrune::ui::pages {

class TuningPage : public QWidget {
    Q_OBJECT
public:
    TuningPage(std::shared_ptr<const service::Machine> machine, Status status, QWidget* parent = nullptr);

    // Reads LACT's state again and rebuilds its card.
    void refresh();

    // The value label of a "Right now" row: "power", "clock", "temp" or "fan"; null otherwise.
    QLabel* reading(const QString& key) const;
    // The LACT card, rebuilt by refresh().
    kit::rows::Section* lact_card() const { return lact_card_; }

public Q_SLOTS:
    void on_snapshot(const kestrune::system::monitor::Snapshot& snapshot);

private:
    void open_lact();
    void open_lact_page();

    std::shared_ptr<const service::Machine> machine_;
    Status status_;
    std::map<QString, QLabel*> readings_;
    kit::rows::Section* lact_card_ = nullptr;
    system::system_check::LactStatus lact_;
};

}  // namespace kestrune::ui::pages
