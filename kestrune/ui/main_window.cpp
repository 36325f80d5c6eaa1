#include "kestrune/ui/main_window.h"

#include "kestrune/service/library.h"
#include "kestrune/service/machine.h"

#include <QLabel>

namespace kestrune::ui {

MainWindow::MainWindow(std::shared_ptr<const app::Machine> machine, std::shared_ptr<const app::Library> library,
                       QWidget* parent)
    : QMainWindow(parent), machine_(std::move(machine)), library_(std::move(library)) {
    setWindowTitle(QStringLiteral("Kestrune"));
    resize(1280, 800);
    auto* summary = new QLabel(this);
    summary->setAlignment(Qt::AlignCenter);
    summary->setText(QStringLiteral("Kestrune\n%1 games · %2")
                         .arg(library_->list.size())
                         .arg(QString::fromStdString(machine_->gpu.name)));
    setCentralWidget(summary);
}

}  // namespace kestrune::ui
