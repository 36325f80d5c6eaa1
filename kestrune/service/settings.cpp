#include "kestrune/service/settings.h"

#include "kestrune/base/json_read.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/base/json_truth.h"
#include "kestrune/launch/global_features.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

namespace kestrune::service::settings {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A game key as text, whether the file holds it as text or as a number.
std::string key_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    return {};
}

void fill(Json& data, const char* key, Json value) {
    if (!data.contains(key)) data[key] = std::move(value);
}

Json& object_entry(Json& data, const char* key) {
    Json& entry = data[key];
    if (!entry.is_object()) entry = Json::object();
    return entry;
}

const launch::global_features::Feature* feature_of(std::string_view id) {
    const auto found = std::find_if(launch::global_features::FEATURES.begin(), launch::global_features::FEATURES.end(),
                                    [&](const launch::global_features::Feature& feature) { return feature.id == id; });
    return found == launch::global_features::FEATURES.end() ? nullptr : &*found;
}

// A stored choice read the way the global features read it: a switch is on when the value is
// truthy; a drop-down's key is its text (a whole number counts as its digits). A feature the
// program does not know keeps a true/false value and is otherwise read as text.
FeatureChoice typed_choice(std::string_view id, const Json& value) {
    const auto* feature = feature_of(id);
    if (feature && feature->kind == "toggle") return truthy(value);
    if (!feature && value.is_boolean()) return value.get<bool>();
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    return std::string();
}

FeatureChoices typed_choices(const Json& object) {
    FeatureChoices out;
    if (!object.is_object()) return out;
    for (const auto& [id, value] : object.items()) out.emplace_back(id, typed_choice(id, value));
    return out;
}

// The store's data as read from the file, with the defaults filled in.
Json read_store(const fs::path& file) {
    Json data = Json::object();
    if (const auto bytes = base::files::read_file(file)) {
        Json parsed = Json::parse(*bytes, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) data = std::move(parsed);
    }
    fill(data, "simple_mode", true);
    Json global = launch::global_features::default_state();
    if (data.contains("global") && data["global"].is_object()) {
        for (const auto& [key, value] : data["global"].items()) global[key] = value;
    }
    data["global"] = std::move(global);
    fill(data, "global_excluded", Json::array());
    fill(data, "injected", Json::object());
    fill(data, "update_checks", true);
    return data;
}

// Lists that are sets of game keys: two processes may each add or remove a different game.
bool is_key_set(std::string_view key) {
    return key == "global_excluded" || key == "tuned" || key == "added_shortcuts";
}

Json merged_key_set(const Json& base, const Json& mine, const Json& theirs) {
    const auto keys = [](const Json& list) {
        std::set<std::string> out;
        if (list.is_array()) {
            for (const Json& entry : list) {
                if (std::string text = key_text(entry); !text.empty()) out.insert(std::move(text));
            }
        }
        return out;
    };
    const auto before = keys(base), now = keys(mine);
    std::set<std::string> result = keys(theirs);
    for (const auto& key : now) {
        if (!before.count(key)) result.insert(key);
    }
    for (const auto& key : before) {
        if (!now.count(key)) result.erase(key);
    }
    return Json(std::vector<std::string>(result.begin(), result.end()));
}

std::optional<Json> merged_value(const Json* base, const Json* mine, const Json* theirs, bool key_set);

const Json* member_of(const Json& object, const std::string& key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Member by member; the file's members keep their order, ours that it lacks come after.
// `top` is the whole store, whose key lists merge as sets.
Json merged_object(const Json& base, const Json& mine, const Json& theirs, bool top) {
    Json out = Json::object();
    const auto take = [&](const std::string& key) {
        if (out.contains(key)) return;
        if (auto value = merged_value(member_of(base, key), member_of(mine, key), member_of(theirs, key), top && is_key_set(key))) {
            out[key] = std::move(*value);
        }
    };
    for (const auto& [key, value] : theirs.items()) take(key);
    for (const auto& [key, value] : mine.items()) take(key);
    return out;
}

// One value after a three-way merge: what this store changed since `base` wins, everything
// else is the file's. Absent means the value is not there (removed here or there).
std::optional<Json> merged_value(const Json* base, const Json* mine, const Json* theirs, bool key_set) {
    const bool changed_here = (base == nullptr) != (mine == nullptr) || (base && *base != *mine);
    if (!changed_here) return theirs ? std::optional<Json>(*theirs) : std::nullopt;
    if (!mine) return std::nullopt;
    // A key list that one side has not made yet is an empty one: both may add the first game.
    if (key_set) return merged_key_set(base ? *base : Json::array(), *mine, theirs ? *theirs : Json::array());
    if (base && theirs) {
        if (base->is_object() && mine->is_object() && theirs->is_object()) return merged_object(*base, *mine, *theirs, false);
    }
    return *mine;
}

}  // namespace

Settings::Settings(fs::path file) : path_(std::move(file)) { load(); }

void Settings::load() {
    data_ = read_store(path_);
    loaded_ = *data_;
}

void Settings::save() {
    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    if (ec) throw Error("Could not create the data folder " + path_.parent_path().string() + ": " + ec.message() + ".");
    // Another window or kestrunectl may have saved since this store was loaded: under the
    // file's lock, its data is read again and only what changed here goes on top of it, so
    // neither loses the other's games.
    const base::files::FileLock lock(path_);
    Json merged = merged_object(*loaded_, *data_, read_store(path_), true);
    base::files::write_atomic(path_, merged.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
    data_ = std::move(merged);
    loaded_ = *data_;
}

// ---- simple view ----------------------------------------------------------------------------------

bool Settings::simple_mode() const { return truthy(data_->value("simple_mode", Json(true))); }

void Settings::set_simple_mode(bool on) {
    (*data_)["simple_mode"] = on;
    save();
}

// ---- global feature choices ----------------------------------------------------------------------------

FeatureChoice Settings::global_choice(std::string_view feature) const {
    const auto global = data_->find("global");
    if (global != data_->end() && global->is_object()) {
        if (const auto found = global->find(std::string(feature)); found != global->end()) return typed_choice(feature, *found);
    }
    const auto* known = feature_of(feature);
    return typed_choice(feature, known ? *known->default_choice : Json());
}

FeatureChoices Settings::global_choices() const {
    const auto global = data_->find("global");
    return global == data_->end() ? typed_choices(launch::global_features::default_state()) : typed_choices(*global);
}

void Settings::set_global_choice(std::string_view feature, const FeatureChoice& choice) {
    Json& global = (*data_)["global"];
    if (!global.is_object()) global = launch::global_features::default_state();
    global[std::string(feature)] = std::visit([](const auto& value) { return Json(value); }, choice);
}

std::optional<FeatureChoices> Settings::global_applied() const {
    const auto applied = data_->find("global_applied");
    if (applied == data_->end() || !applied->is_object()) return std::nullopt;
    return typed_choices(*applied);
}

void Settings::mark_global_applied() { (*data_)["global_applied"] = (*data_)["global"]; }

bool Settings::global_pending() const {
    // Compared as plain JSON objects, so the order the keys were written in does not count.
    const auto applied = data_->find("global_applied");
    const nlohmann::json before = applied != data_->end() && applied->is_object()
                                      ? nlohmann::json(*applied)
                                      : nlohmann::json(launch::global_features::default_state());
    const auto global = data_->find("global");
    return before != (global == data_->end() ? nlohmann::json(launch::global_features::default_state()) : nlohmann::json(*global));
}

// ---- games that ignore the global features ----------------------------------------------------------------

std::vector<std::string> Settings::global_excluded() const {
    std::vector<std::string> keys;
    const auto found = data_->find("global_excluded");
    if (found == data_->end() || !found->is_array()) return keys;
    for (const Json& entry : *found) {
        if (std::string text = key_text(entry); !text.empty()) keys.push_back(std::move(text));
    }
    return keys;
}

bool Settings::uses_global(std::string_view key) const {
    const auto excluded = global_excluded();
    return std::find(excluded.begin(), excluded.end(), key) == excluded.end();
}

void Settings::set_uses_global(std::string_view key, bool on) {
    std::set<std::string> keys;
    for (auto& text : global_excluded()) {
        if (text != key) keys.insert(std::move(text));
    }
    if (!on) keys.emplace(key);
    (*data_)["global_excluded"] = Json(std::vector<std::string>(keys.begin(), keys.end()));
    save();
}

void Settings::set_uses_global(std::int64_t key, bool on) { set_uses_global(std::to_string(key), on); }

// ---- injected tokens -----------------------------------------------------------------------------------------

std::vector<std::string> Settings::injected_for(std::string_view key) const {
    const auto map = data_->find("injected");
    if (map == data_->end() || !map->is_object()) return {};
    return json_text_list(*map, key);
}

void Settings::set_injected(std::string_view key, const std::vector<std::string>& tokens) {
    Json& map = object_entry(*data_, "injected");
    if (tokens.empty()) {
        map.erase(std::string(key));
    } else {
        map[std::string(key)] = tokens;
    }
}

// ---- tuned games -------------------------------------------------------------------------------------------------

std::vector<std::string> Settings::tuned() const { return json_text_list(*data_, "tuned"); }

void Settings::set_tuned(std::string_view key, bool tuned) {
    const auto list = json_text_list(*data_, "tuned");
    std::set<std::string> keys(list.begin(), list.end());
    if (tuned) {
        keys.emplace(key);
    } else {
        keys.erase(std::string(key));
    }
    (*data_)["tuned"] = Json(keys);
}

void Settings::record_games(const std::vector<GameRecord>& records) {
    // Each game's last record wins, as with one setter call after another: a game already in
    // the store keeps its place, a new one goes to the end, an empty list takes it out.
    std::unordered_map<std::string_view, const GameRecord*> last;
    for (const auto& record : records) last[record.key] = &record;

    Json& map = object_entry(*data_, "injected");
    // The store keeps its keys in order, which makes a lookup walk the list; the entries are
    // moved into a new object in one pass instead.
    auto& old_entries = map.get_ref<Json::object_t&>();
    Json next = Json::object();
    auto& entries = static_cast<std::vector<Json::object_t::value_type>&>(next.get_ref<Json::object_t&>());
    std::set<std::string_view> seen;
    for (auto& [key, tokens] : old_entries) {
        seen.insert(key);
        const auto found = last.find(key);
        if (found == last.end()) {
            entries.emplace_back(key, std::move(tokens));
        } else if (!found->second->injected.empty()) {
            entries.emplace_back(key, Json(found->second->injected));
        }
    }
    for (const auto& record : records) {
        if (!seen.insert(record.key).second) continue;
        const auto& tokens = last.at(record.key)->injected;
        if (!tokens.empty()) entries.emplace_back(record.key, Json(tokens));
    }
    map = std::move(next);

    if (std::none_of(records.begin(), records.end(), [](const GameRecord& record) { return record.tuned.has_value(); })) return;
    const auto list = json_text_list(*data_, "tuned");
    std::set<std::string> tuned(list.begin(), list.end());
    for (const auto& record : records) {
        if (!record.tuned) continue;
        if (*record.tuned) {
            tuned.insert(record.key);
        } else {
            tuned.erase(record.key);
        }
    }
    (*data_)["tuned"] = Json(tuned);
}

// ---- update check ------------------------------------------------------------------------------------------------

bool Settings::update_checks() const { return truthy(data_->value("update_checks", Json(true))); }

void Settings::set_update_checks(bool on) {
    (*data_)["update_checks"] = on;
    save();
}

std::optional<double> Settings::update_last_check() const {
    const auto found = data_->find("update_last_check");
    if (found == data_->end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

void Settings::set_update_last_check(double when) {
    (*data_)["update_last_check"] = when;
    save();
}

std::optional<std::string> Settings::update_skipped() const {
    const auto found = data_->find("update_skipped");
    if (found == data_->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void Settings::set_update_skipped(const std::optional<std::string>& version) {
    if (version) {
        (*data_)["update_skipped"] = *version;
    } else {
        data_->erase("update_skipped");
    }
    save();
}

// ---- the window --------------------------------------------------------------------------------------------------

std::optional<std::string> Settings::window_geometry() const {
    const auto found = data_->find("window_geometry");
    if (found == data_->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void Settings::set_window_geometry(const std::string& geometry) {
    if (window_geometry() == geometry) return;
    (*data_)["window_geometry"] = geometry;
    save();
}

}  // namespace kestrune::service::settings
