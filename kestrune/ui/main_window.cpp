#include "kestrune/ui/main_window.h"

#include "kestrune/service/app.h"

#include <QLabel>

namespace kestrune::ui {

MainWindow::MainWindow(app::Kestrune& service, QWidget* parent) : QMainWindow(parent), service_(service) {
    setWindowTitle(QStringLiteral("Kestrune"));
    resize(1280, 800);
    auto* summary = new QLabel(this);
    summary->setAlignment(Qt::AlignCenter);
    summary->setText(QStringLiteral("Kestrune\n%1 games · %2")
                         .arg(service_.game_list().size())
                         .arg(QString::fromStdString(service_.gpu.name)));
    setCentralWidget(summary);
}

}  // namespace kestrune::ui
