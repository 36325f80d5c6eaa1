#pragma once

#include <QString>

class QWidget;

namespace kestrune::ui::pages {

// Fills `page` with its heading and a quiet line, for a page that is not built yet.
void fill_placeholder(QWidget* page, const QString& heading);

}  // namespace kestrune::ui::pages
