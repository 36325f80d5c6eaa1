#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The program's own small JSON store ("settings.json" in the data folder): the global feature
// choices, which games ignore them, what the global layer injected into each game, and the
// state of the update check.
namespace kestrune::settings {

using Json = nlohmann::ordered_json;

class Settings {
public:
    // Loads the file at once; a missing or damaged file gives the defaults.
    explicit Settings(std::filesystem::path file);

    // Reads the file again and fills in the defaults.
    void load();

    // Writes the whole store: "settings.tmp" beside the file, then renamed over it in one step.
    // Throws kestrune::Error.
    void save() const;

    bool simple_mode() const;
    void set_simple_mode(bool on);  // saves at once

    // The live "global" object: change entries, then save().
    Json& global_state();
    const Json& global_state() const;

    bool uses_global(std::string_view key) const;
    void set_uses_global(std::string_view key, bool on);  // saves at once
    void set_uses_global(std::int64_t key, bool on);

    std::vector<std::string> injected_for(std::string_view key) const;
    // An empty list removes the game's entry. Does not save.
    void set_injected(std::string_view key, const std::vector<std::string>& tokens);

    // The whole object, for keys other parts read and write directly.
    Json& data() { return data_; }
    const Json& data() const { return data_; }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    Json data_;
};

}  // namespace kestrune::settings
