#pragma once

#include "kestrune/launch/launch.h"
#include "kestrune/service/game_editor.h"
#include "kestrune/service/machine.h"
#include "kestrune/ui/status.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QObject;

namespace kestrune::ui::kit::rows {
class Row;
class Section;
enum class RowLook;
}  // namespace kestrune::ui::kit::rows

// What the sections of the game page share: how a section hands an edit to the page, the rows
// they add, and the rows that switch one simple group of the option database.
namespace kestrune::ui::pages {

// An edit of the shown game's settings, made with the game's editor at hand.
using Edit = std::function<void(launch::GameState& state, const service::GameEditor& editor)>;
// Hands an edit to the page, which applies it and then shows the settings again in every
// section; nothing happens while no game is shown.
using Change = std::function<void(const Edit& edit)>;

// A drop-down row added to `section`.
kit::rows::Row* add_combo_row(kit::rows::Section* section, const QString& title, const QString& help, kit::rows::RowLook look);
// A switch row added to `section`; `switched` gets each new position of its switch while the
// section lives.
kit::rows::Row* add_toggle_row(kit::rows::Section* section, const QString& title, const QString& help, const QString& subtitle,
                               kit::rows::RowLook look, std::function<void(bool on)> switched);

// Switches `id` on (clashing options off first) or off, and says which options that turned off.
void switch_and_report(launch::GameState& state, const service::GameEditor& editor, const std::string& id, bool on,
                       const Status& say);

// The group rows of one section, in creation order: each switches every member of its group.
class GroupRows {
public:
    GroupRows(QObject* context, Change change, Status say, std::shared_ptr<const service::Machine> machine);
    // Its rows' handlers refer to it.
    GroupRows(const GroupRows&) = delete;
    GroupRows& operator=(const GroupRows&) = delete;

    kit::rows::Row* add(kit::rows::Section* section, const std::string& group, const QString& title, const QString& help,
                   const QString& subtitle = {});
    // Each row shows on when a fitting member is on; it can be switched when a member is usable
    // here or it is on (so what is on can always be switched off), and otherwise says why not.
    void sync(const service::GameEditor& editor, const launch::GameState& state) const;
    kit::rows::Row* row(std::string_view group) const;
    // Every member option of each group, owned by the group row's title.
    void add_owners(const service::GameEditor& editor, std::map<std::string, QString>& owners) const;

private:
    void switched(const std::string& group, bool on) const;

    QObject* context_;
    Change change_;
    Status say_;
    std::shared_ptr<const service::Machine> machine_;
    std::vector<std::pair<std::string, kit::rows::Row*>> rows_;
};

}  // namespace kestrune::ui::pages
