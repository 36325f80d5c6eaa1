#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/game_section.h"
#include "kestrune/ui/status.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTextEdit;
class QVBoxLayout;

namespace kestrune::ui::pages {

// The game page's "Expert" expander: every option of the database that fits the game and the
// graphics card, by category and with a search; the extra launch arguments; and the launch
// command a save would write.
class GameExpertSection : public kit::rows::Expander {
    Q_OBJECT
public:
    GameExpertSection(std::shared_ptr<const service::Machine> machine, Change change, Status say, QWidget* parent = nullptr);

    // The texts that name the game's launcher.
    void show_launcher(const QString& launcher);
    // Lists the options afresh for the game: `recommended` ids are marked, and an option that
    // `owners` names is listed only when searched for, since a row above controls it.
    void rebuild(const service::GameEditor& editor, const launch::GameState& state, const std::vector<std::string>& recommended,
                 const std::map<std::string, QString>& owners);
    void sync(const service::GameEditor& editor, const launch::GameState& state);
    // What a save would write, or why that cannot be shown.
    void show_command(const QString& text);
    // False while a free-form field holds text the shell cannot read; its message shows under it.
    bool extras_readable() const;

private:
    struct OptionRow {
        kit::rows::Row* row = nullptr;
        QString owner;
        QString search;
        std::string category;
    };
    struct Heading {
        QLabel* label = nullptr;
        std::string category;
    };

    QWidget* build_option_card();
    QWidget* build_extras_card();
    QWidget* build_command_card();
    std::vector<std::string> picked_options(const service::GameEditor& editor, const launch::GameState& state) const;
    void add_option_row(const service::GameEditor& editor, const std::string& id, bool recommended,
                        const std::map<std::string, QString>& owners);
    void filter_options(const QString& text);
    void extras_edited();

    std::shared_ptr<const service::Machine> machine_;
    Change change_;
    Status say_;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* option_lay_ = nullptr;
    std::map<std::string, OptionRow> option_rows_;
    std::vector<Heading> headings_;
    QLabel* extras_note_ = nullptr;
    QLineEdit* pre_edit_ = nullptr;
    QLineEdit* post_edit_ = nullptr;
    QLabel* pre_problem_ = nullptr;
    QLabel* post_problem_ = nullptr;
    kit::rows::Section* command_card_ = nullptr;
    QTextEdit* command_box_ = nullptr;
};

}  // namespace kestrune::ui::pages
