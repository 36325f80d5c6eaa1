#include "kestrune/service/settings.h"

#include "kestrune/base/json_read.h"
#include "kestrune/base/error.h"
#include "kestrune/base/file_lock.h"
#include "kestrune/base/files.h"
#include "kestrune/base/json_parse.h"
#include "kestrune/base/json_truth.h"
#include "kestrune/launch/global_features.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The defaults filled in where `data` lacks them.
Json with_defaults(Json data) {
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

// The file as it is on disk: its data, or why it could not be read. A missing file is an
// empty store; anything else that is not a JSON object is unreadable.
struct OnDisk {
    Json data = Json::object();
    std::string bytes;
    bool present = false;
    std::optional<std::string> why;
};

OnDisk read_on_disk(const fs::path& file) {
    OnDisk out;
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return out;
    out.present = true;
    std::string why;
    const auto bytes = base::files::read_file(file, &why);
    if (!bytes) {
        out.why = why;
        return out;
    }
    Json parsed = base::json::parse<Json>(*bytes, &why);
    if (parsed.is_discarded()) {
        out.why = why;
    } else if (!parsed.is_object()) {
        out.why = "it is not a JSON object";
    } else {
        out.data = std::move(parsed);
        out.bytes = *bytes;
    }
    return out;
}

constexpr std::string_view ASIDE_MARK = ".unreadable-";

// A copy of the unreadable file beside it, "settings.json.unreadable-YYYYMMDD_HHMMSS", unless
// one with the same bytes is there already (every start sees the same broken file). Absent when
// no copy could be made (a file without read permission); the file itself stays either way.
std::optional<fs::path> keep_aside(const fs::path& file) {
    const auto digest = base::files::sha256_file(file);
    if (!digest) return std::nullopt;
    const std::string prefix = file.filename().string() + std::string(ASIDE_MARK);
    for (const auto& name : base::files::sorted_names(file.parent_path().empty() ? fs::path(".") : file.parent_path())) {
        if (!name.starts_with(prefix)) continue;
        const fs::path other = file.parent_path() / name;
        if (base::files::sha256_file(other) == digest) return other;
    }
    const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")).toStdString();
    const fs::path aside = file.parent_path() / (prefix + stamp);
    try {
        base::files::copy_file(file, aside);
    } catch (const Error&) {
        return std::nullopt;
    }
    return aside;
}

bool reads_as_store(const fs::path& file) {
    const OnDisk disk = read_on_disk(file);
    return disk.present && !disk.why;
}

Unreadable unreadable_file(const fs::path& file, std::string why, const fs::path& last_good) {
    Unreadable out{file, std::move(why), keep_aside(file), std::nullopt};
    if (reads_as_store(last_good)) out.last_good = last_good;
    return out;
}

}  // namespace

std::string unreadable_text(const Unreadable& problem) {
    std::string text = "Kestrune's settings file " + problem.file.string() + " could not be read (" + problem.why +
                       "), so nothing is saved over it until you restore the last good copy or start from the defaults";
    if (problem.kept_as) text += "; a copy was kept as " + problem.kept_as->filename().string();
    return text + ".";
}

namespace {

// The pending writes on disk; none when the file is missing. One that cannot be read counts
// as none too: it only ever widens what is taken out, and the settings' own records stand.
Json read_pending(const fs::path& file) {
    const auto bytes = base::files::read_file(file);
    if (!bytes) return Json::object();
    Json parsed = base::json::parse<Json>(*bytes);
    return parsed.is_object() ? parsed : Json::object();
}

void make_data_folder(const fs::path& file) {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    if (ec) throw Error("Could not create the data folder " + file.parent_path().string() + ": " + ec.message() + ".");
}

// The tokens of both lists, the first list's order first, each once.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    for (const auto& token : second) {
        if (std::find(first.begin(), first.end(), token) == first.end()) first.push_back(token);
    }
    return first;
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
    OnDisk disk = read_on_disk(path_);
    unreadable_.reset();
    if (disk.why) unreadable_ = unreadable_file(path_, *disk.why, last_good_path());
    data_ = with_defaults(std::move(disk.data));
    loaded_ = *data_;
    pending_ = read_pending(pending_path());
    settled_.clear();
}

fs::path Settings::last_good_path() const { return fs::path(path_.string() + ".bak"); }

void Settings::restore_last_good() {
    {
        const base::files::FileLock lock(path_);
        std::string why;
        const auto bytes = base::files::read_file(last_good_path(), &why);
        if (!bytes) throw Error("There is no last good copy of the settings to restore (" + last_good_path().string() + ": " + why + ").");
        const Json parsed = base::json::parse<Json>(*bytes, &why);
        if (parsed.is_discarded() || !parsed.is_object()) {
            throw Error("The last good copy of the settings, " + last_good_path().string() + ", cannot be read either.");
        }
        base::files::write_atomic(path_, *bytes);
    }
    load();
}

void Settings::start_from_defaults() {
    {
        const base::files::FileLock lock(path_);
        base::files::write_atomic(path_, with_defaults(Json::object()).dump(2, ' ', true) + "\n");
    }
    load();
}

void Settings::save() {
    if (unreadable_) throw Error(unreadable_text(*unreadable_));
    make_data_folder(path_);
    // Another window or kestrunectl may have saved since this store was loaded: under the
    // file's lock, its data is read again and only what changed here goes on top of it, so
    // neither loses the other's games.
    const base::files::FileLock lock(path_);
    OnDisk disk = read_on_disk(path_);
    if (disk.why) {
        // Broken since it was loaded (by hand, or by a disk that failed): left as it is.
        unreadable_ = unreadable_file(path_, *disk.why, last_good_path());
        throw Error(unreadable_text(*unreadable_));
    }
    Json merged = merged_object(*loaded_, *data_, with_defaults(std::move(disk.data)), true);
    const std::string text = merged.dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
    if (disk.present && disk.bytes == text) {
        // The file holds exactly this already: no write, and the last good copy stays.
        data_ = std::move(merged);
        loaded_ = *data_;
        save_settled();
        return;
    }
    // The file being replaced read well: it becomes the last good copy once the new one is in
    // place. A hard link costs no copy and keeps those very bytes, since the file is only ever
    // replaced by a rename, never rewritten in place.
    const std::string next_good = last_good_path().string() + ".new";
    bool keep_good = false;
    if (disk.present) {
        ::unlink(next_good.c_str());
        keep_good = ::link(path_.c_str(), next_good.c_str()) == 0;
        if (!keep_good) {
            try {
                base::files::copy_file(path_, next_good);
                keep_good = true;
            } catch (const Error&) {
                // No last good copy this time; the save itself goes on.
            }
        }
    }
    try {
        base::files::write_atomic(path_, text);
    } catch (...) {
        if (keep_good) ::unlink(next_good.c_str());
        throw;
    }
    if (keep_good) ::rename(next_good.c_str(), last_good_path().c_str());
    data_ = std::move(merged);
    loaded_ = *data_;
    save_settled();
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
    std::vector<std::string> tokens;
    if (map != data_->end() && map->is_object()) tokens = json_text_list(*map, key);
    // A write not confirmed yet may or may not have reached the file: both its tokens and those
    // recorded before count, so whichever the file holds is taken out.
    if (const Json& entry = json_member(*pending_, key); entry.is_object()) {
        tokens = joined(joined(std::move(tokens), json_text_list(entry, "before")), json_text_list(entry, "after"));
    }
    return tokens;
}

fs::path Settings::pending_path() const {
    return path_.parent_path() / "settings.pending.json";
}

std::vector<PendingWrite> Settings::pending() const {
    std::vector<PendingWrite> out;
    for (const auto& [key, entry] : pending_->items()) {
        PendingWrite write{key, json_text_list(entry, "before"), json_text_list(entry, "after"), std::nullopt, std::nullopt};
        if (const Json& launch = json_member(entry, "launch"); launch.is_string()) write.launch = launch.get<std::string>();
        if (const Json& file = json_member(entry, "file"); file.is_string()) write.file = file.get<std::string>();
        out.push_back(std::move(write));
    }
    return out;
}

void Settings::record_pending(const std::vector<PendingWrite>& writes) {
    if (writes.empty()) return;
    if (unreadable_) throw Error(unreadable_text(*unreadable_));
    make_data_folder(path_);
    const base::files::FileLock lock(pending_path());
    Json file = read_pending(pending_path());
    for (const auto& write : writes) {
        Json entry = {{"before", write.before}, {"after", write.after}};
        if (write.launch) entry["launch"] = *write.launch;
        if (write.file) entry["file"] = *write.file;
        file[write.key] = std::move(entry);
    }
    base::files::write_atomic(pending_path(), file.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
    for (const auto& write : writes) std::erase(settled_, write.key);
    pending_ = std::move(file);
}

void Settings::clear_pending(std::string_view key) {
    const auto found = pending_->find(std::string(key));
    if (found == pending_->end()) return;
    pending_->erase(found);
    settled_.emplace_back(key);
}

// The pending writes settled here leave the file; the file goes once none is left.
void Settings::save_settled() {
    if (settled_.empty()) return;
    const base::files::FileLock lock(pending_path());
    Json file = read_pending(pending_path());
    for (const auto& key : settled_) file.erase(key);
    if (file.empty()) {
        if (::unlink(pending_path().c_str()) != 0 && errno != ENOENT) {
            throw Error("Could not remove " + pending_path().string() + ": " + std::strerror(errno) + ".");
        }
    } else {
        base::files::write_atomic(pending_path(), file.dump(2, ' ', true, Json::error_handler_t::replace) + "\n");
    }
    settled_.clear();
    pending_ = std::move(file);
}

void Settings::set_injected(std::string_view key, const std::vector<std::string>& tokens) {
    clear_pending(key);
    Json& map = object_entry(*data_, "injected");
    if (tokens.empty()) {
        map.erase(std::string(key));
    } else {
        map[std::string(key)] = tokens;
    }
}

// ---- tuned games -------------------------------------------------------------------------------------------------

std::vector<std::string> Settings::tuned() const { return json_text_list(*data_, "tuned"); }

void Settings::set_tuned(std::string_view key, bool tuned) { set_listed("tuned", key, tuned); }

void Settings::set_listed(const char* list, std::string_view key, bool listed) {
    const auto texts = json_text_list(*data_, list);
    std::set<std::string> keys(texts.begin(), texts.end());
    if (listed) {
        keys.emplace(key);
    } else {
        keys.erase(std::string(key));
    }
    (*data_)[list] = Json(keys);
}

void Settings::record_games(const std::vector<GameRecord>& records) {
    // Each game's last record wins, as with one setter call after another: a game already in
    // the store keeps its place, a new one goes to the end, an empty list takes it out.
    std::unordered_map<std::string_view, const GameRecord*> last;
    for (const auto& record : records) last[record.key] = &record;
    if (!pending_->empty()) {
        for (const auto& record : records) clear_pending(record.key);
    }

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
