/*
 * Stacks a heading and a fixed line at the top of a page, which must not have a layout yet, since
 * Qt refuses a second one.
 */
#include "kestrune/ui/pages/placeholder.h"

#include "kestrune/ui/kit/widgets.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestrune::ui::pages {

void fill_placeholder(QWidget* page, const QString& heading) {
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(28, 22, 28, 22);
    lay->addWidget(widgets::label(heading, QStringLiteral("h1")));
    lay->addWidget(widgets::label(QStringLiteral("This page is on its way."), QStringLiteral("muted")));
    lay->addStretch(1);
}

}  // namespace kestrune::ui::pages
