#pragma once

#include <QMainWindow>

#include <memory>

namespace kestrune::app {
struct Library;
struct Machine;
}  // namespace kestrune::app

namespace kestrune::ui {

// The program's one window. For now it shows what was found: the library's size and the
// graphics card, from the snapshots it is given.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(std::shared_ptr<const app::Machine> machine, std::shared_ptr<const app::Library> library,
               QWidget* parent = nullptr);

private:
    std::shared_ptr<const app::Machine> machine_;
    std::shared_ptr<const app::Library> library_;
};

}  // namespace kestrune::ui
