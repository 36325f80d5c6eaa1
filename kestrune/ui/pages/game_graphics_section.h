#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/pages/game_section.h"
#include "kestrune/ui/pages/game_state.h"
#include "kestrune/ui/status.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <string_view>

class QLabel;

namespace kestrune::ui::pages {

// The game page's "Graphics" section: the profile, the card, the vendor's upscaler and frame
// generation, Super Resolution, low latency, sharpening, the frame cap and vsync, with the
// line saying where the recommendation comes from. Its action button leads to the global
// graphics (Section::action).
class GameGraphicsSection : public kit::rows::Section {
    Q_OBJECT
public:
    GameGraphicsSection(std::shared_ptr<const service::Machine> machine, Change change, Status say, QWidget* parent = nullptr);

    // Whether "✦ Recommended" can be picked, and where the recommendation comes from.
    void show_profile(const service::GameEditor& editor, const game::ProfileFacts& profile);
    // `runtime` and `proton_vendor` are the game's, which decide the latency option and
    // whether sharpening is possible.
    void sync(const service::GameEditor& editor, const launch::GameState& state, launch::Runtime runtime,
              launch::ToolVendor proton_vendor);
    const GroupRows& groups() const { return groups_; }
    // The latency row's options, owned by its title.
    void add_latency_owners(std::map<std::string, QString>& owners) const;

Q_SIGNALS:
    // "✦ Recommended" was picked: the same as ✦ Optimize.
    void optimize_asked();

private:
    void build_values();
    void sync_framegen();
    void sync_latency(const service::GameEditor& editor, const launch::GameState& state, launch::Runtime runtime);
    void sync_sharpening(const service::GameEditor& editor, const launch::GameState& state, launch::ToolVendor proton_vendor);
    void sync_frame_rate(const launch::GameState& state, launch::Runtime runtime);
    void sync_card(const launch::GameState& state);
    void sync_upscale(const service::GameEditor& editor, const launch::GameState& state);

    void on_profile(int index);
    void on_card(int index);
    void on_upscale(int index);
    void on_latency(bool on);
    void on_sharpening(bool on);
    void on_sharpness(int value);
    void on_frame_rate(bool on);
    void on_max_fps(int value);
    void on_vsync(int index);

    std::shared_ptr<const service::Machine> machine_;
    system::gpu_detect::Vendor vendor_;  // the vendor the section's texts follow
    Change change_;
    Status say_;
    GroupRows groups_;
    kit::rows::Row* profile_row_ = nullptr;
    kit::rows::Row* card_row_ = nullptr;
    kit::rows::Row* upscale_row_ = nullptr;
    kit::rows::Row* latency_row_ = nullptr;
    kit::rows::Row* sharpen_row_ = nullptr;
    kit::rows::Row* sharpness_row_ = nullptr;
    kit::rows::Row* fps_row_ = nullptr;
    kit::rows::Row* max_fps_row_ = nullptr;
    kit::rows::Row* vsync_row_ = nullptr;
    QLabel* provenance_ = nullptr;
};

}  // namespace kestrune::ui::pages
