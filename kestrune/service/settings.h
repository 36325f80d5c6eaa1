#pragma once

#include "kestrune/launch/carried.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The program's own small JSON store ("settings.json" in the data folder): the global feature
// choices, which games ignore them, what the global layer injected into each game, which
// Heroic and Lutris games carry settings of their own, and the state of the update check.
// Every key has a typed getter and setter here; the JSON stays inside this class, so the file
// format is decided in one place.
namespace kestrune::service::settings {

// A global feature's choice: on or off for a switch, the key of the picked entry for a
// drop-down ("off", "fps", "60", "performance", ...).
using FeatureChoice = std::variant<bool, std::string>;

// Feature id → choice, in the order the file keeps them: the features' own order, then any
// feature a newer version of the program stored (kept, so that going back and forth between
// versions loses nothing).
using FeatureChoices = std::vector<std::pair<std::string, FeatureChoice>>;

// What saving a game records about it: the tokens the global layer added, and for a Heroic
// or Lutris game whether it carries settings of its own ("tuned").
// How the user marked a game in the library: a favourite (listed first), hidden (listed only
// under "Hidden"), or neither.
enum class Mark { plain, favourite, hidden };

// "favourite", "hidden", "plain"; and back (absent for any other text).
std::string_view mark_text(Mark mark);
std::optional<Mark> mark_from_text(std::string_view text);

// How the library page shows the games, as the user left it.
struct LibraryLayout {
    std::string sort = "name";       // "name", "last-played", "playtime", "added"
    std::string view = "medium";     // "small", "medium", "large" tiles, or "list"
    std::string list_column = "name";  // the list view's sorting column
    bool list_descending = false;
    bool recent_row = true;          // the "Recently played" row above the All view

    bool operator==(const LibraryLayout&) const = default;
};

struct GameRecord {
    std::string key;
    std::vector<std::string> injected;
    std::optional<bool> tuned;  // absent: left as it is
};

// A settings file that is there but could not be read (not JSON, cut short, not an object, no
// permission). It holds the only record of what the global layer put into every game, so it is
// never replaced by the defaults behind the user's back: it stays as it is, a copy is kept
// aside, and nothing is saved until the user picks the last good copy or the defaults.
struct Unreadable {
    std::filesystem::path file;
    std::string why;                               // "it is not valid JSON", the system's reason, ...
    std::optional<std::filesystem::path> kept_as;  // "settings.json.unreadable-YYYYMMDD_HHMMSS"
    std::optional<std::filesystem::path> last_good;  // "settings.json.bak", when it reads
};

// The one sentence that says so and why nothing is saved; every refused save throws it.
std::string unreadable_text(const Unreadable& problem);

// What a save or an apply is about to write into a game's launcher file, recorded before the
// file is touched: the tokens recorded for it until then and those the write adds, and for a
// Steam or non-Steam game the launch string it writes. Until the write is confirmed the game
// counts every one of those tokens as injected, so that whether the write happened, failed or
// was cut off by a kill, a later read takes out all the layer may have put in.
struct PendingWrite {
    std::string key;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::optional<std::string> launch;  // Steam and non-Steam games
    std::optional<std::string> file;    // the launcher file it goes into, for whoever looks

    bool operator==(const PendingWrite&) const = default;
};

class Settings {
public:
    // Loads the file at once; a missing file gives the defaults, and so, in memory only, does
    // one that cannot be read (see `unreadable`).
    explicit Settings(std::filesystem::path file);

    // Reads the file again and fills in the defaults.
    void load();

    // Writes the whole store in one atomic replacement of the file (nothing when the file holds
    // exactly that already), and ends the pending writes settled since. Another process may have
    // saved the file since it was loaded here: what this store changed since then goes on top
    // of the file's data as it is now (under the file's lock), everything else is taken from
    // the file, so two programs saving different games both keep theirs. Throws
    // kestrune::Error.
    void save();

    const std::filesystem::path& path() const { return path_; }

    // ---- a file that could not be read ---------------------------------------------------------
    // Set while the file on disk could not be read; every save then throws, naming the file.
    const std::optional<Unreadable>& unreadable() const { return unreadable_; }
    // Puts the last good copy ("settings.json.bak") back in place and loads it; the unreadable
    // file stays kept aside. Throws kestrune::Error when there is none or it cannot be written.
    void restore_last_good();
    // Starts again from the defaults, the unreadable file kept aside. Throws kestrune::Error.
    void start_from_defaults();
    // The last good copy that every save keeps beside the file.
    std::filesystem::path last_good_path() const;

    // ---- "simple_mode": the simple view or every option; saves at once -------------------------
    bool simple_mode() const;
    void set_simple_mode(bool on);

    // ---- "global": the global feature choices -------------------------------------------------
    // A switch reads as true or false, a drop-down as the key of its entry; a feature the file
    // does not know yet has its default.
    FeatureChoice global_choice(std::string_view feature) const;
    FeatureChoices global_choices() const;
    // Does not save: the caller saves after its whole change.
    void set_global_choice(std::string_view feature, const FeatureChoice& choice);

    // ---- "global_applied": the choices as they were when last applied to every game ---------
    std::optional<FeatureChoices> global_applied() const;
    // Records the current choices as applied. Does not save.
    void mark_global_applied();
    // The choices differ from those last applied (from the defaults when never applied).
    bool global_pending() const;

    // ---- "global_excluded": games that ignore the global features, sorted -------------------
    std::vector<std::string> global_excluded() const;
    bool uses_global(std::string_view key) const;
    void set_uses_global(std::string_view key, bool on);  // saves at once
    void set_uses_global(std::int64_t key, bool on);

    // ---- "injected": what the global layer last wrote into each game ------------------------
    std::vector<std::string> injected_for(std::string_view key) const;
    // An empty list removes the game's entry. Does not save.
    void set_injected(std::string_view key, const std::vector<std::string>& tokens);

    // ---- "tuned": Heroic and Lutris games with settings of their own, sorted ----------------
    std::vector<std::string> tuned() const;
    // Adds the key to the list or takes it out. Does not save.
    void set_tuned(std::string_view key, bool tuned);

    // ---- writes into launcher files not yet confirmed ------------------------------------------
    // Kept in a file of their own beside the settings ("settings.pending.json"), there only while
    // a write is unconfirmed, so that a save that fails leaves the data folder as it was.
    std::vector<PendingWrite> pending() const;
    // Records the writes as pending (replacing any earlier pending write of the same game) and
    // saves them at once, before the caller touches the launcher files. Throws kestrune::Error
    // (a full disk, a settings file that could not be read): nothing may be written then.
    void record_pending(const std::vector<PendingWrite>& writes);
    // set_injected and record_games end a game's pending write; the next save() confirms it.
    std::filesystem::path pending_path() const;

    // set_injected and set_tuned for every record in turn, in one pass over the store, for an
    // apply that records thousands of games at once. Does not save.
    void record_games(const std::vector<GameRecord>& records);

    // ---- the update check; each setter saves at once -----------------------------------------
    bool update_checks() const;  // "update_checks": look for a newer version once a day
    void set_update_checks(bool on);
    std::optional<double> update_last_check() const;  // "update_last_check": Unix time in seconds
    void set_update_last_check(double when);
    std::optional<std::string> update_skipped() const;  // "update_skipped": a release to pass over
    // Absent forgets the skipped release.
    void set_update_skipped(const std::optional<std::string>& version);

    // ---- "marks": favourites and hidden games, game key → "favourite" or "hidden" ------------
    // Kept here and never in a launcher's file, so marking a game needs no launcher closed.
    std::vector<std::pair<std::string, Mark>> marks() const;
    Mark mark_of(std::string_view key) const;
    // `plain` takes the game out. Does not save.
    void set_mark(std::string_view key, Mark mark);
    // Takes out the marks of these games (gone from the library). Does not save.
    void forget_marks(const std::vector<std::string>& keys);

    // ---- "added_shortcuts": non-Steam games this program put into Steam, sorted ----------------
    std::vector<std::string> added_shortcuts() const;
    bool added_shortcut(std::string_view key) const;
    // Does not save.
    void set_added_shortcut(std::string_view key, bool added);

    // ---- "library": how the library page shows the games; the setter saves at once ----------
    LibraryLayout library_layout() const;
    void set_library_layout(const LibraryLayout& layout);

    // ---- the window ------------------------------------------------------------------------
    // "window_geometry": the main window's size and place as it saved them (Base64); saves at once.
    std::optional<std::string> window_geometry() const;
    void set_window_geometry(const std::string& geometry);

private:
    void clear_pending(std::string_view key);
    // Puts `key` into or takes it out of the sorted list of game keys `list`.
    void set_listed(const char* list, std::string_view key, bool listed);
    void save_settled();

    std::filesystem::path path_;
    std::optional<Unreadable> unreadable_;
    launch::Carried pending_ = launch::Carried::object();  // game key → pending write, as in the file
    std::vector<std::string> settled_;  // games whose pending write ended since the last save
    // JSON objects, held apart so that this header needs no JSON library.
    launch::Carried data_ = launch::Carried::object();
    launch::Carried loaded_ = launch::Carried::object();  // the data as last read from or written to the file
};

}  // namespace kestrune::service::settings
