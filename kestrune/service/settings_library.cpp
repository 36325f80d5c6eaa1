// The store's library keys: favourite and hidden marks, the non-Steam games this program added
// to Steam, and how the library page shows the games.

#include "kestrune/service/settings.h"

#include "kestrune/base/enum_text.h"
#include "kestrune/base/json_read.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace kestrune::service::settings {

using Json = nlohmann::ordered_json;

namespace {

// Read both ways: set_mark stores these texts in the settings file, and marks() and mark_of() turn
// them back. Change a text and marks already stored under the old one no longer match, so those
// games read as unmarked.
constexpr auto MARK_TEXTS = std::to_array<base::enum_text::Named<Mark>>({
    {Mark::plain, "plain"},
    {Mark::favourite, "favourite"},
    {Mark::hidden, "hidden"},
});

// The choices each layout field may hold; a value the file holds that is not one of them (a
// newer version's, or a hand edit) reads as the default.
constexpr std::array<std::string_view, 4> SORTS = {"name", "last-played", "playtime", "added"};
constexpr std::array<std::string_view, 4> VIEWS = {"small", "medium", "large", "list"};
// The list view sorts by its own set of columns: "launcher", "proton" and "tuned" are valid here
// but not in SORTS, while "added" is valid only there.
constexpr std::array<std::string_view, 6> LIST_COLUMNS = {"name", "launcher", "last-played", "playtime", "proton", "tuned"};

// Tests the type first because get<std::string>() throws on any other JSON type. With SORTS and
// the fallback "name", a stored "playtime" comes back as it is, while "size" or the number 3 gives
// "name".
template <size_t N>
std::string one_of(const Json& object, const char* key, const std::array<std::string_view, N>& allowed, std::string fallback) {
    const Json& value = json_member(object, key);
    if (!value.is_string()) return fallback;
    const auto text = value.get<std::string>();
    return std::find(allowed.begin(), allowed.end(), text) == allowed.end() ? fallback : text;
}

// Only a real JSON boolean counts: 1 or "true" gives the fallback.
bool flag(const Json& object, const char* key, bool fallback) {
    const Json& value = json_member(object, key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

}  // namespace

std::string_view mark_text(Mark mark) { return base::enum_text::text_of(MARK_TEXTS, mark); }

std::optional<Mark> mark_from_text(std::string_view text) { return base::enum_text::value_of(MARK_TEXTS, text); }

// ---- marks ----------------------------------------------------------------------------------------------

std::vector<std::pair<std::string, Mark>> Settings::marks() const {
    std::vector<std::pair<std::string, Mark>> out;
    const Json& map = json_member(*data_, "marks");
    if (!map.is_object()) return out;
    for (const auto& [key, value] : map.items()) {
        if (!value.is_string()) continue;
        const auto mark = mark_from_text(value.get<std::string>());
        // An entry with an unknown text, or a stored "plain", is left out of the result but stays
        // in the data, since reading changes nothing.
        if (mark && *mark != Mark::plain) out.emplace_back(key, *mark);
    }
    return out;
}

Mark Settings::mark_of(std::string_view key) const {
    const Json& value = json_member(json_member(*data_, "marks"), key);
    if (!value.is_string()) return Mark::plain;
    return mark_from_text(value.get<std::string>()).value_or(Mark::plain);
}

// Unmarked games have no entry, so `plain` erases instead of storing a text; erasing a key that is
// not there does nothing.
void Settings::set_mark(std::string_view key, Mark mark) {
    Json& map = (*data_)["marks"];
    // operator[] has just created a null if "marks" was missing. Both erase by key and insertion
    // need an object, so a null or a value of another type is replaced by an empty one.
    if (!map.is_object()) map = Json::object();
    if (mark == Mark::plain) {
        map.erase(std::string(key));
    } else {
        map[std::string(key)] = std::string(mark_text(mark));
    }
}

void Settings::forget_marks(const std::vector<std::string>& keys) {
    // Looks up with find rather than operator[], so that forgetting marks does not create an empty
    // "marks" entry.
    const auto map = data_->find("marks");
    if (map == data_->end() || !map->is_object()) return;
    for (const auto& key : keys) map->erase(key);
}

// ---- non-Steam games added here ------------------------------------------------------------------------

std::vector<std::string> Settings::added_shortcuts() const { return json_text_list(*data_, "added_shortcuts"); }

// Builds the whole list and searches it linearly on each call; to test many games, fetch
// added_shortcuts() once.
bool Settings::added_shortcut(std::string_view key) const {
    const auto keys = added_shortcuts();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void Settings::set_added_shortcut(std::string_view key, bool added) { set_listed("added_shortcuts", key, added); }

// ---- the library page's layout ------------------------------------------------------------------------

LibraryLayout Settings::library_layout() const {
    // Each field falls back by itself, so one bad value does not reset the others.
    const Json& stored = json_member(*data_, "library");
    const LibraryLayout defaults;
    LibraryLayout layout;
    layout.sort = one_of(stored, "sort", SORTS, defaults.sort);
    layout.view = one_of(stored, "view", VIEWS, defaults.view);
    layout.list_column = one_of(stored, "list_column", LIST_COLUMNS, defaults.list_column);
    layout.list_descending = flag(stored, "list_descending", defaults.list_descending);
    layout.recent_row = flag(stored, "recent_row", defaults.recent_row);
    return layout;
}

void Settings::set_library_layout(const LibraryLayout& layout) {
    Json& stored = (*data_)["library"];
    // An existing object is kept and only these five keys are overwritten, so other keys stored in
    // it survive.
    if (!stored.is_object()) stored = Json::object();
    stored["sort"] = layout.sort;
    stored["view"] = layout.view;
    stored["list_column"] = layout.list_column;
    stored["list_descending"] = layout.list_descending;
    stored["recent_row"] = layout.recent_row;
    save();
}

}  // namespace kestrune::service::settings
