// Applying the global features to every game. Every launcher file is rewritten under its own
// lock, re-read there, with only the games of the run changed in it.

#include "kestrune/service/global_apply.h"

#include "kestrune/service/core.h"
#include "kestrune/service/sandbox.h"

#include "kestrune/base/error.h"
#include "kestrune/launch/state.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/global.h"
#include "kestrune/service/injection.h"
#include "kestrune/service/pending_writes.h"
#include "kestrune/service/stored_file.h"
#include "kestrune/steam/launch_options.h"
#include "kestrune/steam/shortcuts.h"

#include <algorithm>
#include <exception>

namespace kestrune::service {

namespace {

using games::Game;
using games::Source;
using launch::GameState;
using launch::Parts;

// Each file once, however many games of a batch name it.
std::string failure_report(int changed, const std::vector<std::string>& lines) {
    std::string text = std::to_string(changed) + " games updated, but these could not be saved:";
    for (size_t i = 0; i < lines.size() && i < 8; ++i) text += "\n" + lines[i];
    return text;
}

std::string changed_meanwhile(const std::string& name) {
    return name + ": its settings were changed elsewhere while the global features were being applied, so they "
                  "were left as they are; apply again to include it.";
}

// Works out a Steam or non-Steam game's new string from the one read and queues it in its
// batch when it changes.
void plan_game(const Core& core, const Game& game, const launch::global_features::Layer& global, ApplyRun& run) {
    const std::string& current = run.current(game);
    launch::Stored stored;
    const GameState state = read_stored(core, game, &current, nullptr, nullptr, &stored);
    const Parts parts = parts_for(core, game, state, layer_for_game(core, &game, global));
    Remembered record = record_for(game, state, parts);
    note_added_keys(core, game, parts, record);
    if (!games::in_steam(game.source)) {
        auto write = own_file_write(core, game, parts, stored_unchanged(core, game, std::move(stored), run.options));
        run.own_files.push_back(
            {run.next - 1, game.name, std::move(write), launch::launch_files::needed(parts, folders_for(core, &game)), std::move(record)});
        return;
    }
    std::string text = launch::to_string(parts);
    // The user's own text stays as written; only the layer's tokens change.
    if (auto edited = reinject(current, core.settings.injected_for(game.key), text, parts.injected, core.options)) {
        text = std::move(edited->launch);
        record.injected = std::move(edited->injected);
    }
    if (text == current || launch::split_tokens(text) == launch::split_tokens(current)) {
        run.unchanged.push_back(std::move(record));  // the file already holds exactly this
    } else if (game.source == Source::steam) {
        run.steam_batch[game.key] = std::move(text);
        run.steam_waiting[game.key] = {run.next - 1, game.name, std::move(record)};
        launch::launch_files::add_new(run.steam_files, launch::launch_files::needed(parts, folders_for(core, &game)));
    } else {
        run.shortcut_batch[game.shortcut_id()] = std::move(text);
        run.shortcut_waiting[game.shortcut_id()] = {run.next - 1, game.name, std::move(record)};
        launch::launch_files::add_new(run.shortcut_files, launch::launch_files::needed(parts, folders_for(core, &game)));
    }
}

}  // namespace

// Every launcher file is rewritten under its own lock, re-read there, with only the games of the
// run changed in it, so another window's or kestrunectl's save of another game meanwhile stays.
int apply_global_to_all(Core& core) {
    settle_pending(core);
    const auto run = begin_global_apply(core);
    while (!plan_global_apply(core, *run, std::chrono::steady_clock::time_point::max())) {
    }
    record_global_pending(core, *run);
    write_global_files(*run);
    return finish_global_apply(core, *run);
}

// Reads Steam's strings once and takes the layer and the library as they are now.
std::unique_ptr<ApplyRun> begin_global_apply(const Core& core) {
    auto run = std::make_unique<ApplyRun>();
    run->lib = core.library();
    run->global = global_layer(core);
    run->steam_ok = core.steam_ready();
    if (run->steam_ok) {
        run->steam_root = *core.homes.steam_root;
        run->user_id = *core.homes.user_id;
    }
    run->options = std::make_shared<const launch::OptionDb>(core.options);
    run->steam_strings = all_launch_options(core);
    run->shortcut_strings = shortcut_strings(core);
    return run;
}

// Reads games and makes their parts with the layer until `deadline` has passed (at least one
// game each call); true once every game has been gone through. Nothing is written yet.
bool plan_global_apply(const Core& core, ApplyRun& run, std::chrono::steady_clock::time_point deadline) {
    const auto& list = run.lib->list;
    while (run.next < list.size()) {
        const Game& game = list[run.next++];
        // Without a Steam account there is no file to write Steam's games into.
        if (!(games::in_steam(game.source) && !run.steam_ok)) {
            try {
                plan_game(core, game, run.global, run);
            } catch (const std::exception& error) {
                run.failures.emplace_back(run.next - 1, game.name + ": " + error.what());
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return run.next >= list.size();
}

void record_global_pending(Core& core, ApplyRun& run) {
    std::vector<settings::PendingWrite> writes;
    const auto add = [&](const Remembered& record, std::optional<std::string> launch) {
        std::optional<std::string> file;
        if (const Game* game = run.lib->find(record.key)) {
            if (const auto path = launcher_file(core, *game)) file = path->string();
        }
        writes.push_back({record.key, core.settings.injected_for(record.key), record.injected, std::move(launch), std::move(file)});
    };
    for (const auto& file : run.own_files) add(file.record, std::nullopt);
    for (const auto& [id, queued] : run.steam_waiting) add(queued.record, run.steam_batch.at(id));
    for (const auto& [id, queued] : run.shortcut_waiting) add(queued.record, run.shortcut_batch.at(id));
    try {
        record_pending(core, writes);
    } catch (const std::exception& error) {
        run.not_started = error.what();
    }
}

// Writes the Heroic and Lutris games' files one by one, then Steam's two files in one go each,
// each just after the files of Kestrune's own that it names, and nothing else; the records wait
// for `finish_global_apply`. A file that cannot be written (or whose own files cannot be) is
// left as it was and reported with the other failures. Every game's new settings were made
// from what was read while planning; a game that another window or kestrunectl saved since
// is left as that save wrote it, so that neither change is lost, and reported.
void write_global_files(ApplyRun& run) {
    if (run.not_started) return;
    for (auto& file : run.own_files) {
        try {
            launch::launch_files::create_missing(file.files);
            if (const auto changed = file.write()) {
                file.changed = *changed;
                file.written = true;
            } else {
                run.failures.emplace_back(file.index, changed_meanwhile(file.name));
                run.any_left = true;
            }
        } catch (const std::exception& error) {
            run.failures.emplace_back(file.index, file.name + ": " + error.what());
        }
        ++run.files_done;
    }
    const auto write_batch = [&](auto&& write, size_t size, bool& written, const std::string& what) {
        if (size == 0) return;
        try {
            write();
            written = true;
        } catch (const std::exception& error) {
            run.batch_failures.push_back(what + " (" + std::to_string(size) + "): " + error.what());
        }
        ++run.files_done;
    };
    write_batch(
        [&] {
            launch::launch_files::create_missing(run.steam_files);
            run.steam_left =
                steam::write_launch_options(run.steam_root, run.user_id, {run.steam_batch, run.steam_strings, steam::WriteReport::batch}).left;
        },
        run.steam_batch.size(), run.steam_written, "Steam games");
    write_batch(
        [&] {
            launch::launch_files::create_missing(run.shortcut_files);
            run.shortcuts_left =
                steam::shortcuts::set_launch_options_batch(run.steam_root, run.user_id, run.shortcut_batch, run.shortcut_strings);
        },
        run.shortcut_batch.size(), run.shortcuts_written, "Non-Steam games");
}

// Records what each written file holds, records the choices as applied when every batch was
// written and no game was left for having changed meanwhile, saves the settings, and reports
// the failures after the number of games updated. What was written elsewhere is recorded and
// saved even when a batch failed.
int finish_global_apply(Core& core, ApplyRun& run) {
    if (run.not_started) throw Error("No game was changed, because the settings could not be saved first: " + *run.not_started);
    std::vector<Remembered> records = std::move(run.unchanged);
    for (auto& file : run.own_files) {
        if (!file.written) continue;
        records.push_back(std::move(file.record));
        if (file.changed) ++run.changed;
    }
    // A game the batch left because it had changed since it was read keeps the record of the
    // save that changed it.
    const auto keep = [&](bool written, auto& waiting, const auto& left) {
        if (!written) return;
        for (const auto& id : left) {
            const auto found = waiting.find(id);
            if (found == waiting.end()) continue;
            run.failures.emplace_back(found->second.index, changed_meanwhile(found->second.name));
            waiting.erase(found);
            run.any_left = true;
        }
        // In the library's order, as the games were planned, so new records are stored in it.
        std::vector<ApplyRun::Queued*> kept;
        for (auto& [id, queued] : waiting) kept.push_back(&queued);
        std::sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
        for (auto* queued : kept) records.push_back(std::move(queued->record));
        run.changed += static_cast<int>(kept.size());
    };
    keep(run.steam_written, run.steam_waiting, run.steam_left);
    keep(run.shortcuts_written, run.shortcut_waiting, run.shortcuts_left);
    core.settings.record_games(records);
    // What was not written (a failure, a game changed meanwhile) is settled from its file.
    settle_pending(core);
    // A game left because it changed meanwhile lacks the choices; with them recorded as applied
    // the window would offer no apply that could include it.
    if (run.batch_failures.empty() && !run.any_left) core.settings.mark_global_applied();
    core.settings.save();
    if (!run.batch_failures.empty() || !run.failures.empty()) {
        std::vector<std::string> lines = std::move(run.batch_failures);
        std::stable_sort(run.failures.begin(), run.failures.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [index, line] : run.failures) lines.push_back(std::move(line));
        throw Error(failure_report(run.changed, lines));
    }
    return run.changed;
}

// ---- the same apply in steps ---------------------------------------------------------------------------

struct GlobalApply::Run {
    std::unique_ptr<ApplyRun> run;
    bool planned = false;
    bool written = false;
};

GlobalApply::GlobalApply(Core& core) : core_(&core), run_(std::make_unique<Run>()) {
    settle_pending(core);
    run_->run = begin_global_apply(core);
}

GlobalApply::GlobalApply(GlobalApply&&) noexcept = default;
GlobalApply& GlobalApply::operator=(GlobalApply&&) noexcept = default;
GlobalApply::~GlobalApply() = default;

int GlobalApply::total() const { return static_cast<int>(run_->run->lib->list.size()); }

int GlobalApply::done() const { return static_cast<int>(run_->run->next); }

int GlobalApply::files() const {
    const auto& run = *run_->run;
    return static_cast<int>(run.own_files.size()) + (run.steam_batch.empty() ? 0 : 1) + (run.shortcut_batch.empty() ? 0 : 1);
}

int GlobalApply::files_done() const { return run_->run->files_done.load(); }

bool GlobalApply::step(std::chrono::steady_clock::time_point deadline) {
    if (!run_->planned) {
        run_->planned = plan_global_apply(*core_, *run_->run, deadline);
        // Still on the service's thread: the writes that follow may run on another one.
        if (run_->planned) record_global_pending(*core_, *run_->run);
    }
    return run_->planned;
}

void GlobalApply::write_files() {
    if (run_->written) return;
    while (!step(std::chrono::steady_clock::time_point::max())) {
    }
    write_global_files(*run_->run);
    run_->written = true;
}

int GlobalApply::finish() {
    write_files();
    return finish_global_apply(*core_, *run_->run);
}

}  // namespace kestrune::service
