// Switching options from the game page's sections, the rows they add, and the group rows
// several sections hold.

#include "kestrune/ui/pages/game_section.h"

#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QObject>

#include <algorithm>

namespace kestrune::ui::pages {

using game::qs;
using kit::rows::Row;
using kit::rows::RowKind;

// The help is escaped, so a "<" in it shows as typed instead of starting a tag; callers pass plain
// text, not markup.
Row* add_combo_row(kit::rows::Section* section, const QString& title, const QString& help, kit::rows::RowLook look) {
    return section->add(new Row(title, help.toHtmlEscaped(), {}, RowKind::combo, look));
}

Row* add_toggle_row(kit::rows::Section* section, const QString& title, const QString& help, const QString& subtitle,
                    kit::rows::RowLook look, std::function<void(bool on)> switched) {
    auto* row = section->add(new Row(title, help.toHtmlEscaped(), subtitle, RowKind::toggle, look));
    // The section is the connection's context: once it is destroyed, `switched` is no longer
    // called. Whatever `switched` captures has to live at least that long.
    QObject::connect(row->toggle(), &kit::widgets::ToggleSwitch::toggled, section, std::move(switched));
    return row;
}

// The state is already changed when the message is made. Without clashing options, or without a
// `say` to call, the switch happens silently.
void switch_and_report(launch::GameState& state, const service::GameEditor& editor, const std::string& id, bool on,
                       const Status& say) {
    const auto turned_off = game::switch_option(state, editor, id, on);
    if (turned_off.empty() || !say) return;
    say(QStringLiteral("Turned off %1 — it can't be combined with %2.")
            .arg(game::joined(turned_off, QStringLiteral(", ")), qs(editor.options().label(id))));
}

GroupRows::GroupRows(QObject* context, Change change, Status say, std::shared_ptr<const service::Machine> machine)
    : context_(context), change_(std::move(change)), say_(std::move(say)), machine_(std::move(machine)) {}

// The handler captures this object and a copy of the group's id. Since context_ ends the
// connection, this object must not be gone while context_ still receives signals.
kit::rows::Row* GroupRows::add(kit::rows::Section* section, const std::string& group, const QString& title, const QString& help,
                          const QString& subtitle) {
    auto* row = section->add(new kit::rows::Row(title, help.toHtmlEscaped(), subtitle));
    row->setProperty("group", qs(group));
    QObject::connect(row->toggle(), &kit::widgets::ToggleSwitch::toggled, context_, [this, group](bool on) { switched(group, on); });
    rows_.emplace_back(group, row);
    return row;
}

// Changes nothing by itself: it hands an edit to change_, and the members are worked out when that
// edit runs, with the editor it is given. With a and b fitting but only a usable, switching on
// touches a, while switching off touches both, so a b left on from before goes off too.
void GroupRows::switched(const std::string& group, bool on) const {
    change_([this, group, on](launch::GameState& state, const service::GameEditor& editor) {
        const game::Members members = game::group_members(editor, group, machine_->gpu);
        // On: what can be used here. Off: everything that belongs, also what no longer can.
        for (const auto& id : on ? members.usable : members.fitting) switch_and_report(state, editor, id, on, say_);
    });
}

// With a fitting, on, but no longer usable, the row shows on, can still be switched, and carries
// the reason as its note. Once a is off, the same row can no longer be switched.
void GroupRows::sync(const service::GameEditor& editor, const launch::GameState& state) const {
    for (const auto& [group, row] : rows_) {
        const game::Members members = game::group_members(editor, group, machine_->gpu);
        const bool on = std::any_of(members.fitting.begin(), members.fitting.end(),
                                    [&](const std::string& id) { return game::has_option(state, id); });
        row->set_checked(on);
        row->set_available(!members.usable.empty() || on);
        row->set_note(members.usable.empty() ? qs(game::group_reason(editor, members)) : QString());
        row->set_value_text({});
    }
}

// Null when this section has no row for the group, so callers check before using it.
kit::rows::Row* GroupRows::row(std::string_view group) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const auto& entry) { return entry.first == group; });
    return found == rows_.end() ? nullptr : found->second;
}

// An option found in two groups ends up with the title of the row added last, and entries already
// in `owners` are overwritten. A row whose group the editor does not list adds nothing.
void GroupRows::add_owners(const service::GameEditor& editor, std::map<std::string, QString>& owners) const {
    for (const auto& [group, row] : rows_) {
        for (const auto& simple : editor.simple_groups()) {
            if (simple.id != group) continue;
            for (const auto& id : simple.options) owners[id] = row->title->text();
        }
    }
}

}  // namespace kestrune::ui::pages
