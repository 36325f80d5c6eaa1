#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/game_section.h"
#include "kestrune/ui/status.h"

#include <memory>

namespace kestrune::ui::pages {

// The game page's "Display" section: Native Wayland, HDR, the performance overlay, and
// gamescope with its screen size, game size, refresh rate, FSR, fullscreen and HDR. A
// gamescope sub-row writes only its own setting: a drop-down that shows its first entry
// because the settings have no value there must not turn that entry into a setting when
// another sub-row changes.
class GameDisplaySection : public kit::rows::Section {
    Q_OBJECT
public:
    GameDisplaySection(std::shared_ptr<const service::Machine> machine, Change change, Status say, QWidget* parent = nullptr);

    void sync(const service::GameEditor& editor, const launch::GameState& state);
    const GroupRows& groups() const { return groups_; }

private:
    void build_gamescope_rows();
    void fill_gamescope_lists();
    void sync_gamescope(const service::GameEditor& editor, const launch::GameState& state);
    void sync_gamescope_lists(const launch::Gamescope& gamescope);
    // Changes the gamescope settings when there are any.
    void change_gamescope(std::function<void(launch::Gamescope&)> edit);

    void on_gamescope(bool on);
    void on_screen_size(int index);
    void on_game_size(int index);
    void on_refresh(int index);
    void on_fsr(bool on);
    void on_fullscreen(bool on);
    void on_hdr(bool on);

    std::shared_ptr<const service::Machine> machine_;
    Change change_;
    GroupRows groups_;
    kit::rows::Row* gamescope_row_ = nullptr;
    kit::rows::Row* screen_row_ = nullptr;
    kit::rows::Row* render_row_ = nullptr;
    kit::rows::Row* refresh_row_ = nullptr;
    kit::rows::Row* fsr_row_ = nullptr;
    kit::rows::Row* fullscreen_row_ = nullptr;
    kit::rows::Row* hdr_row_ = nullptr;
};

}  // namespace kestrune::ui::pages
