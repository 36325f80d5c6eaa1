#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/launch/launch_files.h"
#include "kestrune/service/core.h"
#include "kestrune/service/game_saving.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Applying the global features to every game: planning (reading every game and making its
// parts) in as many steps as the caller likes, writing the Heroic and Lutris files and Steam's
// two batches, then recording and reporting. `GlobalApply` (global.h) runs these in steps.
namespace kestrune::service {

// What one apply-to-all collects: the games to go through and how far it got, the Heroic and
// Lutris files to write, Steam's strings queued for the two batch writes, the records to keep
// once each file is written, and the failures. The writes need nothing but what is copied in
// here, so they may run away from the service's thread.
struct ApplyRun {
    // A Heroic or Lutris game's own file.
    struct OwnFile {
        size_t index;  // in the library's list
        std::string name;
        std::function<std::optional<bool>()> write;
        std::vector<launch::launch_files::File> files;  // Kestrune's own files it names
        Remembered record;
        bool written = false;
        bool changed = false;
    };
    // A Steam game or shortcut queued in its batch, with its record kept until the batch is
    // written.
    struct Queued {
        size_t index;  // in the library's list
        std::string name;
        Remembered record;
    };

    std::shared_ptr<const Library> lib;
    launch::global_features::Layer global;
    bool steam_ok = false;
    size_t next = 0;  // the next game of `lib` to go through
    fs::path steam_root;
    std::string user_id;
    std::shared_ptr<const launch::OptionDb> options;  // for reading games again while writing

    std::map<std::string, std::string> steam_strings;         // as read, by app id
    std::map<std::uint32_t, std::string> shortcut_strings;    // as read, by shortcut id
    std::vector<OwnFile> own_files;
    std::map<std::string, std::string> steam_batch;
    std::map<std::uint32_t, std::string> shortcut_batch;
    std::vector<launch::launch_files::File> steam_files;     // Kestrune's own files the batches name
    std::vector<launch::launch_files::File> shortcut_files;
    std::map<std::string, Queued> steam_waiting;       // by app id
    std::map<std::uint32_t, Queued> shortcut_waiting;  // by shortcut id
    // Games of the batches whose string another writer changed after it was read here; they
    // were left as that writer wrote them.
    std::vector<std::string> steam_left;
    std::vector<std::uint32_t> shortcuts_left;
    bool any_left = false;  // some game, of a batch or with its own file, was left so
    std::vector<Remembered> unchanged;  // Steam games whose file already holds what they need
    bool steam_written = false;
    bool shortcuts_written = false;
    std::atomic<int> files_done{0};  // files written or given up on, read from any thread
    int changed = 0;
    std::vector<std::pair<size_t, std::string>> failures;  // one line per game, by its place in the list
    std::vector<std::string> batch_failures;               // one line per batch
    // Why nothing was written: the records of what the apply injects could not be saved first.
    std::optional<std::string> not_started;

    const std::string& current(const games::Game& game) const {
        if (game.source == games::Source::steam) {
            if (const auto found = steam_strings.find(game.key); found != steam_strings.end()) return found->second;
        } else if (game.source == games::Source::shortcut) {
            if (const auto found = shortcut_strings.find(game.shortcut_id()); found != shortcut_strings.end()) return found->second;
        }
        static const std::string none;
        return none;
    }
};

std::unique_ptr<ApplyRun> begin_global_apply(const Core& core);
// Reads games and makes their parts with the layer until `deadline` has passed (at least one
// game each call); true once every game has been gone through. Nothing is written yet.
bool plan_global_apply(const Core& core, ApplyRun& run, std::chrono::steady_clock::time_point deadline);
// Records what every file of the run is about to get as pending and saves the settings, before
// anything is written (see pending_writes.h); when that fails, the run writes nothing and
// finish_global_apply reports why. Called once planning is done, on the service's thread.
void record_global_pending(Core& core, ApplyRun& run);
// Writes the files; uses nothing of the service, so it may run on another thread.
void write_global_files(ApplyRun& run);
// Records what was written and saves the settings; the number of games changed. Throws
// kestrune::Error with the failures.
int finish_global_apply(Core& core, ApplyRun& run);
// All of the above in one go.
int apply_global_to_all(Core& core);

}  // namespace kestrune::service
