// The global feature choices, typed, and the service's piece that applies them to every game.

#include "kestrune/service/global.h"

#include "kestrune/base/error.h"
#include "kestrune/service/core.h"
#include "kestrune/service/feature_places.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/global_apply.h"
#include "kestrune/service/launchers.h"

#include <algorithm>

namespace kestrune::service {

namespace gf = launch::global_features;

namespace {

// Points into `gf::FEATURES`, so the caller owns nothing; null means the id is unknown.
const gf::Feature* known_feature(std::string_view id) {
    const auto found = std::find_if(gf::FEATURES.begin(), gf::FEATURES.end(), [&](const gf::Feature& f) { return f.id == id; });
    return found == gf::FEATURES.end() ? nullptr : &*found;
}

}  // namespace

// Turns the stored choices into the JSON object that `gf::describe` and `gf::build_layer` take,
// keyed by feature id.
gf::Json feature_state(const settings::Settings& store) {
    gf::Json state = gf::Json::object();
    for (const auto& [id, choice] : store.global_choices()) {
        // The explicit Json gives every alternative of the variant the same return type, which
        // `std::visit` requires.
        state[id] = std::visit([](const auto& value) { return gf::Json(value); }, choice);
    }
    return state;
}

// ---- the choices of one store -------------------------------------------------------------------------------

GlobalChoices::GlobalChoices(settings::Settings& store, std::function<Context()> context)
    : store_(&store), context_(std::move(context)) {}

settings::FeatureChoice GlobalChoices::choice(std::string_view feature) const { return store_->global_choice(feature); }

settings::FeatureChoices GlobalChoices::choices() const { return store_->global_choices(); }

void GlobalChoices::set_choice(std::string_view feature, const settings::FeatureChoice& choice) {
    // Checked before the store is touched, so an unknown id leaves neither a changed choice nor a
    // save behind.
    if (!known_feature(feature)) throw Error("There is no global feature " + std::string(feature) + ".");
    store_->set_global_choice(feature, choice);
    store_->save();
}

gf::Availability GlobalChoices::availability(std::string_view feature) const {
    // The function set by GlobalFeatures takes precedence; without one, the answer comes from a
    // context asked for on this call.
    return where_games_run_ ? where_games_run_(feature) : gf::availability(feature, context_());
}

std::vector<gf::Choice> GlobalChoices::entries(std::string_view feature) const {
    const gf::Feature* known = known_feature(feature);
    if (!known) return {};
    // Every feature but the frame limit has a fixed list. That one is worked out from the context
    // and the current choice, which is passed on only when it holds text; any other kind of choice
    // goes in as absent.
    if (known->id != "frame_limit") return known->choices;
    const auto current = choice(feature);
    const auto* key = std::get_if<std::string>(&current);
    return gf::frame_limit_choices(context_(), key ? std::optional(*key) : std::nullopt);
}

std::vector<std::string> GlobalChoices::global_summary() const { return gf::describe(feature_state(*store_), context_()); }

// Built from the store and the context on each call, so a choice just set is already in the next
// layer.
gf::Layer GlobalChoices::global_layer() const { return gf::build_layer(feature_state(*store_), context_()); }

GlobalChoices::Context GlobalChoices::global_context() const { return context_(); }

bool GlobalChoices::global_pending() const { return store_->global_pending(); }

// ---- the service's global features ------------------------------------------------------------------------------

GlobalFeatures::GlobalFeatures(Core& core)
    : GlobalChoices(core.settings, [&core] { return service::global_context(core); }), core_(&core) {
    // Set in the body because the member belongs to the base class, which is constructed first.
    // The lambda holds `core` by reference, as does the context function given to the base, so the
    // Core must outlive this object.
    where_games_run_ = [&core](std::string_view feature) { return feature_where_games_run(core, feature); };
}

int GlobalFeatures::apply_global_to_all() { return service::apply_global_to_all(*core_); }

GlobalApply GlobalFeatures::start_apply() { return GlobalApply(*core_); }

std::vector<Launcher> GlobalFeatures::needs_closing() const { return launchers_to_close(*core_->library()); }

bool GlobalFeatures::any_launcher() const { return !launcher_names(core_->homes).empty(); }

// Each game of the library lands in exactly one of the two counts: with five games of which two
// opted out, the result is three taking part and two opted out.
GlobalFeatures::GameCounts GlobalFeatures::game_counts() const {
    GameCounts counts;
    for (const auto& game : core_->library()->list) {
        // The conditional picks the counter itself, not a copy of it, so the increment reaches
        // `counts`.
        ++(store_->uses_global(game.key) ? counts.taking_part : counts.opted_out);
    }
    return counts;
}

}  // namespace kestrune::service
