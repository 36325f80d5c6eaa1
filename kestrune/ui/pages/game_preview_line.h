#pragma once

#include <QFrame>
#include <QString>

#include <string>
#include <vector>

class QLabel;

namespace kestrune::ui::pages {

// A compact line under the game page's sections: what a save would write to the launcher, and
// the user's own words in it, live with every change and without opening Expert (which keeps
// the full list and the fields to edit them).
class GamePreviewLine : public QFrame {
    Q_OBJECT
public:
    explicit GamePreviewLine(QWidget* parent = nullptr);

    // `command` as the launcher will read it (empty: the game starts normally); `own_before`
    // and `own_after` are the user's own words before the game and its arguments.
    void show_command(const QString& launcher, const QString& command, const std::vector<std::string>& own_before,
                      const std::vector<std::string>& own_after);
    // What a save would write cannot be worked out.
    void show_failure(const QString& text);

    QLabel* command_label() const { return command_; }
    QLabel* own_label() const { return own_; }

private:
    QLabel* title_ = nullptr;
    QLabel* command_ = nullptr;
    QLabel* own_ = nullptr;
};

}  // namespace kestrune::ui::pages
