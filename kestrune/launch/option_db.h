#pragma once

#include "kestrune/launch/proton_class.h"
#include "kestrune/launch/values.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The launch-option database as typed records: every on/off option Kestrune knows, read once
// from "launch_options.json" (see option_load.h), with the lookups reading and assembling
// need. What this machine lacks to use an option is kept apart, in an `OptionAvailability`,
// so the definitions stay exactly what the file says (after the machine's adaptations).
namespace kestrune::launch {

// What an option needs of the game: Proton itself, a Windows game (Proton or Wine), a native
// Linux game, or nothing in particular.
enum class Needs { proton, windows, native, any };

// Who reads a variable: Proton (its own variables), a Windows game (Wine's, DXVK's and
// VKD3D's), or any game; never only a native one.
Needs env_needs(std::string_view variable);
// What an option setting these variables needs: Proton when any of them is Proton's, a
// Windows game when any is Wine's, otherwise nothing in particular.
Needs needs_of(const values::Env& env);

// One option of the database. Every field has the documented default when the file leaves
// it out or gives it a value of another type.
struct OptionDef {
    std::string id;
    std::string label;        // the id when the file gives none
    std::string description;  // empty when none
    std::string category = "debug";
    values::Env env;                          // "env_vars", values as text, in file order
    std::vector<values::Env> env_aliases;     // other sets that also mean this option
    std::string command_prefix;               // the wrapper command; empty when none
    std::vector<std::string> command_prefix_aliases;
    std::string game_args;                    // blank-separated; empty when none
    std::string gpu = "any";                  // "any", "nvidia", "amd", "intel", "amd_intel", "amd_nvidia"
    Needs needs = Needs::any;                 // "runtime", or what `env` needs (see OptionDb)
    bool runtime_given = false;               // "runtime" named them, so they do not follow `env`
    std::vector<std::string> only_sources;    // empty: every launcher
    std::optional<std::string> obsolete;      // why the option is no longer needed
    std::string requires_tool;                // a tool id of the system check; empty when none
    std::vector<proton::Vendor> bundled_in;   // Proton vendors that carry the tool themselves
    std::vector<std::string> conflicts_with;  // option ids
    // The Proton vendors the option works with; absent when any Proton will do ("any").
    std::optional<std::vector<proton::Vendor>> compatible_proton;
    std::string simple_group;                 // empty when none

    bool operator==(const OptionDef&) const = default;
};

// A simple-view group: a switch that stands for several options.
struct SimpleGroup {
    std::string id;
    std::string label;
    std::string desc;
    std::vector<std::string> options;

    bool operator==(const SimpleGroup&) const = default;
};

// The options in database order, found by id, wrapper word or game argument in constant
// time. Immutable once built; cheap to share by const reference.
class OptionDb {
public:
    OptionDb() = default;
    // A definition whose needs the file did not name (`runtime_given` false) needs what its
    // variables need, worked out here so that a definition read from the file and one a
    // machine's adaptation changed follow the same rule.
    explicit OptionDb(std::vector<OptionDef> definitions);

    const std::vector<OptionDef>& all() const { return definitions_; }
    std::size_t size() const { return definitions_.size(); }
    bool empty() const { return definitions_.empty(); }

    // Null when there is no such option.
    const OptionDef* find(std::string_view id) const;
    bool contains(std::string_view id) const { return find(id) != nullptr; }

    // The option whose command prefix or one of whose aliases is `word`, in any letter case;
    // the last such option in database order when several claim it. Null when none does.
    const OptionDef* wrapper_option(std::string_view word) const;
    bool known_wrapper(std::string_view word) const { return wrapper_option(word) != nullptr; }
    // The option with `word` among its game arguments, in any letter case; the last such.
    const OptionDef* argument_option(std::string_view word) const;

    // The option's label, or `id` itself when the database does not know it.
    std::string label(std::string_view id) const;

    bool operator==(const OptionDb& other) const { return definitions_ == other.definitions_; }

private:
    // Lets the ids be looked up by a view, without making a string of it first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::vector<OptionDef> definitions_;
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> by_id_;
    std::unordered_map<std::string, std::size_t> by_wrapper_;   // lower-case word → index
    std::unordered_map<std::string, std::size_t> by_argument_;  // lower-case word → index
};

// Why an option cannot be used on this machine, whatever the game. Each member is empty when
// that reason does not apply.
struct Unavailable {
    std::string missing_program;  // the wrapper program that is not installed
    std::string unsupported;      // a sentence saying why this graphics card cannot use it
    std::string missing_tool;     // the required tool id that is not installed

    bool operator==(const Unavailable&) const = default;
};

// Option id → why it cannot be used here; options that can be used are not listed.
class OptionAvailability {
public:
    // Null for an option with nothing missing.
    const Unavailable* find(std::string_view id) const;
    // An empty reason takes the option off the list.
    void set(const std::string& id, Unavailable reason);

    bool operator==(const OptionAvailability&) const = default;

private:
    std::map<std::string, Unavailable, std::less<>> reasons_;
};

}  // namespace kestrune::launch
