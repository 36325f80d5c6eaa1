#include "kestrune/service/settings.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/launch/options.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestrune::settings {

namespace fs = std::filesystem;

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

Json& excluded_list(Json& data) {
    Json& list = data["global_excluded"];
    if (!list.is_array()) list = Json::array();
    return list;
}

Json& injected_map(Json& data) {
    Json& map = data["injected"];
    if (!map.is_object()) map = Json::object();
    return map;
}

void write_all(int fd, const std::string& bytes, const fs::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Error("Could not write " + path.string() + ": " + std::strerror(errno) + ".");
        done += static_cast<size_t>(n);
    }
}

// The whole file under a temporary name, flushed to disk, then moved over the old one, so a
// crash leaves either the old or the new settings, never half of them.
void replace_file(const fs::path& path, const std::string& bytes) {
    fs::path temporary = path;
    temporary.replace_extension(".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Error("Could not write " + temporary.string() + ": " + std::strerror(errno) + ".");
    try {
        write_all(fd, bytes, temporary);
        if (::fsync(fd) != 0) throw Error("Could not write " + temporary.string() + ": " + std::strerror(errno) + ".");
    } catch (...) {
        ::close(fd);
        std::error_code ec;
        fs::remove(temporary, ec);
        throw;
    }
    ::close(fd);
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw Error("Could not replace " + path.string() + ": " + ec.message() + ".");
    }
}

}  // namespace

Settings::Settings(fs::path file) : path_(std::move(file)) { load(); }

void Settings::load() {
    data_ = Json::object();
    if (const auto bytes = files::read_file(path_)) {
        Json parsed = Json::parse(*bytes, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) data_ = std::move(parsed);
    }
    fill(data_, "simple_mode", true);
    Json global = global_features::default_state();
    if (data_.contains("global") && data_["global"].is_object()) {
        for (const auto& [key, value] : data_["global"].items()) global[key] = value;
    }
    data_["global"] = std::move(global);
    fill(data_, "global_excluded", Json::array());
    fill(data_, "injected", Json::object());
    fill(data_, "update_checks", true);
}

void Settings::save() const {
    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    if (ec) throw Error("Could not create the data folder " + path_.parent_path().string() + ": " + ec.message() + ".");
    replace_file(path_, data_.dump(2, ' ', true) + "\n");
}

bool Settings::simple_mode() const { return options::truthy(data_.value("simple_mode", Json(true))); }

void Settings::set_simple_mode(bool on) {
    data_["simple_mode"] = on;
    save();
}

Json& Settings::global_state() {
    Json& global = data_["global"];
    if (!global.is_object()) global = global_features::default_state();
    return global;
}

const Json& Settings::global_state() const { return data_.at("global"); }

bool Settings::uses_global(std::string_view key) const {
    const auto found = data_.find("global_excluded");
    if (found == data_.end() || !found->is_array()) return true;
    return std::none_of(found->begin(), found->end(), [&](const Json& entry) { return key_text(entry) == key; });
}

void Settings::set_uses_global(std::string_view key, bool on) {
    std::vector<std::string> keys;
    for (const Json& entry : excluded_list(data_)) {
        const std::string text = key_text(entry);
        if (!text.empty() && text != key) keys.push_back(text);
    }
    if (!on) keys.emplace_back(key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    data_["global_excluded"] = keys;
    save();
}

void Settings::set_uses_global(std::int64_t key, bool on) { set_uses_global(std::to_string(key), on); }

std::vector<std::string> Settings::injected_for(std::string_view key) const {
    std::vector<std::string> tokens;
    const auto map = data_.find("injected");
    if (map == data_.end() || !map->is_object()) return tokens;
    const auto list = map->find(std::string(key));
    if (list == map->end() || !list->is_array()) return tokens;
    for (const Json& token : *list) {
        if (token.is_string()) tokens.push_back(token.get<std::string>());
    }
    return tokens;
}

void Settings::set_injected(std::string_view key, const std::vector<std::string>& tokens) {
    Json& map = injected_map(data_);
    if (tokens.empty()) {
        map.erase(std::string(key));
    } else {
        map[std::string(key)] = tokens;
    }
}

}  // namespace kestrune::settings
