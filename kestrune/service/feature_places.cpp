#include "kestrune/service/feature_places.h"

#include "kestrune/service/core.h"
#include "kestrune/service/game_reading.h"
#include "kestrune/service/sandbox.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestrune::service {

namespace gf = launch::global_features;

namespace {

// One place games run in: the host (no sandbox), or a launcher's sandbox with one of its games.
struct Place {
    const Sandbox* sandbox = nullptr;
    const games::Game* game = nullptr;
};

std::vector<Place> places_of(const Core& core, const Library& library) {
    std::vector<Place> places;
    for (const auto& game : library.list) {
        const Sandbox* sandbox = sandbox_for(core, &game);
        const bool known = std::any_of(places.begin(), places.end(), [&](const Place& p) { return p.sandbox == sandbox; });
        if (!known) places.push_back({sandbox, &game});
    }
    return places;
}

const gf::Feature* feature_named(std::string_view id) {
    const auto found = std::find_if(gf::FEATURES.begin(), gf::FEATURES.end(), [&](const gf::Feature& f) { return f.id == id; });
    return found == gf::FEATURES.end() ? nullptr : &*found;
}

// The sandbox's own sentence for a missing tool, without its "— this game runs inside …" end,
// which the page says in its own words.
std::string missing_inside(const Sandbox& sandbox, const std::string& tool) {
    const auto found = sandbox.reasons.find(tool);
    if (found == sandbox.reasons.end()) return {};
    const std::string& text = found->second;
    const auto dash = text.find(" — ");
    return dash == std::string::npos ? text : text.substr(0, dash);
}

// The answer in one place, with the sandbox's reason where the feature's tool is missing there.
struct Answer {
    gf::Availability availability;
    std::string missing;  // the sandbox's sentence for its missing tool, without the place
};

Answer answer_in(const Core& core, const Place& place, std::string_view feature) {
    Answer answer{gf::availability(feature, context_for(core, place.game)), {}};
    if (answer.availability.available || !place.sandbox) return answer;
    const gf::Feature* known = feature_named(feature);
    if (known && !known->requires_tool.empty()) {
        const auto usable = place.sandbox->tools.find(known->requires_tool);
        if (usable != place.sandbox->tools.end() && !usable->second) answer.missing = missing_inside(*place.sandbox, known->requires_tool);
    }
    return answer;
}

std::string place_name(const Place& place) { return place.sandbox ? place.sandbox->launcher + "'s Flatpak" : std::string("this computer"); }

std::string games_of(const Place& place) { return place.sandbox ? "Games in " + place_name(place) : std::string("Games on this computer"); }

}  // namespace

gf::Availability feature_where_games_run(const Core& core, std::string_view feature) {
    const auto library = core.library();
    const std::vector<Place> places = library ? places_of(core, *library) : std::vector<Place>{};
    const bool any_sandbox = std::any_of(places.begin(), places.end(), [](const Place& p) { return p.sandbox != nullptr; });
    if (!any_sandbox) return gf::availability(feature, global_context(core));

    std::vector<std::pair<const Place*, Answer>> answers;
    for (const Place& place : places) answers.emplace_back(&place, answer_in(core, place, feature));
    const auto unavailable = std::count_if(answers.begin(), answers.end(), [](const auto& a) { return !a.second.availability.available; });
    if (unavailable == 0) return {};

    if (places.size() == 1) {
        const auto& [place, answer] = answers.front();
        if (answer.missing.empty()) return answer.availability;
        return {false, answer.missing + " — your games run inside " + place_name(*place) + "."};
    }
    // Where the places differ, each one's answer with its name.
    std::string text;
    for (const auto& [place, answer] : answers) {
        if (answer.availability.available) continue;
        std::string why = answer.missing.empty() ? answer.availability.reason : answer.missing + ".";
        if (!text.empty()) text += " ";
        text += games_of(*place) + ": " + why;
    }
    if (unavailable == static_cast<std::ptrdiff_t>(answers.size())) {
        // The same reason everywhere is said once, as on a machine with one place.
        const bool same = std::all_of(answers.begin(), answers.end(), [&](const auto& a) {
            return a.second.missing.empty() && a.second.availability.reason == answers.front().second.availability.reason;
        });
        return {false, same ? answers.front().second.availability.reason : text};
    }
    gf::Availability partial;
    partial.note = "Not for every game. " + text;
    return partial;
}

}  // namespace kestrune::service
