#pragma once

#include <QMainWindow>

namespace kestrune::app {
class Kestrune;
}

namespace kestrune::ui {

// The program's one window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(app::Kestrune& service, QWidget* parent = nullptr);

private:
    app::Kestrune& service_;
};

}  // namespace kestrune::ui
