#pragma once

#include <QList>
#include <QPushButton>
#include <QWidget>

#include <functional>

// The row of page tabs in the top bar. The tabs are styled push buttons, but to assistive
// technology they are what they look like: page tabs in a tab list, each selected while its
// page shows, whose press action switches the page; and Left, Right, Home and End move along
// the row as in any tab bar.
namespace kestrune::ui::kit::tabs {

// A checkable button that assistive technology sees as a page tab: role "page tab", selected
// while checked, and a press action that clicks it (as a mouse click does). A class of its
// own, since the interfaces of Qt's own button classes are looked up by class name first.
class PageTab : public QPushButton {
    Q_OBJECT
public:
    PageTab(const QString& text, const QString& kind, QWidget* parent = nullptr);
};

// A page tab styled as `kind`, with a pointing-hand cursor, calling `on_click` when clicked.
PageTab* page_tab(const QString& text, const QString& kind, std::function<void()> on_click);

class TabRow : public QWidget {
    Q_OBJECT
public:
    explicit TabRow(QWidget* parent = nullptr);

    // Appends a page tab; the row takes it into its layout.
    void add(PageTab* tab);
    const QList<QPushButton*>& tabs() const { return tabs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPushButton*> tabs_;
};

}  // namespace kestrune::ui::kit::tabs
