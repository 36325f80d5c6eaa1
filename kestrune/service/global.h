#pragma once

#include "kestrune/launch/global_features.h"
#include "kestrune/service/launchers.h"
#include "kestrune/service/settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The global features as the graphics page and `kestrunectl global` see them: each feature's
// stored choice, typed, and what the choices add to every game on this machine.
namespace kestrune::service {

struct Core;

// The stored choices in the form the global feature engine reads them (feature id → value).
launch::global_features::Json feature_state(const settings::Settings& store);

// The global feature choices of one settings store, judged against a machine description.
// Holds the store and a way to build the machine's context (built again on every call that
// needs it, so newly installed tools count at once); valid while the store lives.
class GlobalChoices {
public:
    using Context = launch::global_features::Context;

    GlobalChoices(settings::Settings& store, std::function<Context()> context);

    // The stored choice: true/false for a switch, the entry's key for a drop-down.
    settings::FeatureChoice choice(std::string_view feature) const;
    // Every stored choice, in the store's order.
    settings::FeatureChoices choices() const;
    // Stores the choice and saves the settings. Throws kestrune::Error for an unknown feature
    // or when the settings cannot be saved.
    void set_choice(std::string_view feature, const settings::FeatureChoice& choice);

    // Whether the feature can be used where the games run, and why not.
    launch::global_features::Availability availability(std::string_view feature) const;
    // The drop-down entries of a feature; the frame limit's depend on the screens.
    std::vector<launch::global_features::Choice> entries(std::string_view feature) const;
    // Short lines for the features that are on and available.
    std::vector<std::string> global_summary() const;
    // What the choices add to a game running with Proton.
    launch::global_features::Layer global_layer() const;
    Context global_context() const;
    // The choices differ from those last applied to every game.
    bool global_pending() const;

protected:
    settings::Settings* store_;
    std::function<Context()> context_;
    // The answer where the games run, when it is not the context's alone.
    std::function<launch::global_features::Availability(std::string_view)> where_games_run_;
};

// One apply of the global features to every game, in steps, so that an interface can keep
// drawing while thousands of games are written:
//   step(deadline)  reads games and works out what each needs, until the deadline has passed
//                   (at least one game a call); true once every game has been gone through.
//                   Nothing is written yet.
//   write_files()   writes the Heroic and Lutris games' files one by one and Steam's
//                   localconfig.vdf and shortcuts.vdf in one go each. Once step has returned
//                   true it uses nothing of the service, so it may run on another thread while
//                   the service's thread keeps away from the launchers' files and this apply.
//                   A game whose settings another program (a second window, kestrunectl)
//                   saved after step read them is left as that program saved it.
//   finish()        records what was written, saves the settings and returns the number of
//                   games whose stored settings changed; throws kestrune::Error with the
//                   failures (among them each game left so) after everything else was
//                   written and recorded. It does any step left undone first.
// Everything but write_files runs on the service's thread. Made by
// `GlobalFeatures::start_apply()` after the launchers were closed; valid while the service
// lives. Games added to the library meanwhile wait for the next apply.
class GlobalApply {
public:
    GlobalApply(GlobalApply&&) noexcept;
    GlobalApply& operator=(GlobalApply&&) noexcept;
    ~GlobalApply();

    // The games to go through, and how many have been.
    int total() const;
    int done() const;
    // The files write_files has to write (known once step has returned true), and how many
    // it has written or given up on so far; files_done may be read from any thread.
    int files() const;
    int files_done() const;

    bool step(std::chrono::steady_clock::time_point deadline);
    void write_files();
    int finish();

private:
    friend class GlobalFeatures;
    struct Run;

    explicit GlobalApply(Core& core);

    Core* core_;
    std::unique_ptr<Run> run_;
};

// The global features of the service: the choices above, plus writing them into every game.
// Made by `Service::global_features()`; valid while the service lives. GUI thread only.
class GlobalFeatures : public GlobalChoices {
public:
    // Writes every game again with the current choices and records them as applied; the
    // number of games whose stored settings changed. The caller has closed the launchers
    // (`needs_closing`). Throws kestrune::Error with the collected failures.
    int apply_global_to_all();
    // The same apply, in steps (see GlobalApply).
    GlobalApply start_apply();
    // The launchers to close before every game may be written.
    std::vector<Launcher> needs_closing() const;
    // Some launcher was found, so there is somewhere to write to.
    bool any_launcher() const;

    // The library's games that take the global features, and those that opted out.
    struct GameCounts {
        int taking_part = 0;
        int opted_out = 0;
    };
    GameCounts game_counts() const;

private:
    friend class Service;

    explicit GlobalFeatures(Core& core);

    Core* core_;
};

}  // namespace kestrune::service
