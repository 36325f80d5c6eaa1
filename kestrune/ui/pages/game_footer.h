#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace kestrune::ui::pages {

// The bar under the game page: whether the settings are saved, and History, Undo and Save.
class GameFooter : public QFrame {
    Q_OBJECT
public:
    explicit GameFooter(QWidget* parent = nullptr);

    void show_launcher(const QString& launcher);
    // No game is shown: nothing to look back at, undo or save.
    void show_no_game();
    // "Not saved yet" or "Saved"; Undo while there is something to undo, Save while there is
    // something to save and `can_save`. `fuller` names what a save of saved settings would
    // still add to the launcher's text (Save stays possible for it, and the page is not dirty).
    void show_state(bool dirty, const QString& launcher, bool can_save, const QString& fuller = {});
    // What a save would write cannot be worked out: nothing may be saved, Undo may help.
    void show_failure(const QString& text);
    void show_history(bool any_backup);

Q_SIGNALS:
    void history_asked();
    void undo_asked();
    void save_asked();

private:
    void colour_state(QStringView role);

    QLabel* state_ = nullptr;
    QPushButton* history_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace kestrune::ui::pages
