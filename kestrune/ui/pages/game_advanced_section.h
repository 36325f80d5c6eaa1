#pragma once

#include "kestrune/service/game_editor.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/game_section.h"
#include "kestrune/ui/status.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QPushButton;

namespace kestrune::ui::pages {

// The game page's "Advanced" expander: CPU priority and shader cache, how the game runs and
// whether it takes the global graphics, the troubleshooting rows (single GPU queue, Proton
// logging, the Proton log and the game folder) and the community's notes.
class GameAdvancedSection : public kit::rows::Expander {
    Q_OBJECT
public:
    GameAdvancedSection(std::shared_ptr<const service::Machine> machine, Change change, Status say, QWidget* parent = nullptr);

    void show_notes(const QString& notes);
    // The "Runs With" row is shown only for a game whose launcher chooses its Proton.
    void show_proton_choice();
    void show_fixed_proton(const QString& text, const QString& help);
    void show_uses_global(bool on);
    void sync(const service::GameEditor& editor, const launch::GameState& state);
    // The log and the game folder as they are on disk now.
    void refresh_troubleshooting(const service::GameEditor& editor, const service::games::Game& game);
    const GroupRows& groups() const { return groups_; }

    void open_log(const service::GameEditor& editor) const;
    // Shows the log in its folder, or the folder alone while there is no log, made first when
    // no save has needed it yet.
    void show_log(const service::GameEditor& editor) const;
    void open_folder(const service::GameEditor& editor) const;

Q_SIGNALS:
    void uses_global_switched(bool on);
    void open_log_asked();
    void show_log_asked();
    void open_folder_asked();

private:
    QWidget* build_troubleshooting();
    // The game's own log, or the newest in the log folder with that said.
    static std::optional<std::pair<std::filesystem::path, QString>> log_file(const service::GameEditor& editor);

    Status say_;
    GroupRows groups_;
    kit::rows::Section* compatibility_ = nullptr;
    kit::rows::Row* runs_with_row_ = nullptr;
    kit::rows::Row* global_row_ = nullptr;
    kit::rows::Row* log_row_ = nullptr;
    QPushButton* log_open_ = nullptr;
    QPushButton* log_show_ = nullptr;
    kit::rows::Row* folder_row_ = nullptr;
    QPushButton* folder_open_ = nullptr;
    kit::rows::Section* notes_section_ = nullptr;
    QLabel* notes_ = nullptr;
};

}  // namespace kestrune::ui::pages
