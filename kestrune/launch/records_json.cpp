/*
 * Turns launch records into JSON and reads game states and global layers back. Writing is a set of
 * to_json overloads that build on one another, from gamescope and values up to the whole state.
 * Reading is lenient: a missing key or an unsuitable type mostly leaves a field unset or at its
 * default instead of failing the record. Two steps do more than copy: a stored frame cap is
 * accepted only if the launch reader would produce it again, and card options in a stored state
 * are moved into its values.
 */
#include "kestrune/launch/records_json.h"

#include "kestrune/base/json_read.h"
#include "kestrune/base/text.h"
#include "kestrune/launch/state.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace kestrune::launch {

namespace {

// Null keeps the key in the record, and read_number turns it back into an unset value.
Json number_or_null(const std::optional<int>& value) { return value ? Json(*value) : Json(); }

std::optional<int> read_number(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<int>();
    // Whole numbers written as text, such as "60", are accepted below; a fraction like 60.0, a
    // boolean or null counts as unset.
    if (!found->is_string()) return std::nullopt;
    const auto number = base::text::integer(found->get_ref<const std::string&>());
    // The parsed number may be wider than int, so the range is checked before the cast.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*number);
}

// A missing key and an explicit null mean the same: not set.
std::optional<std::string> read_text(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return json_text(*found);
}

// The fallback applies only when the key is missing; a value that is present, null included, is
// judged by truthy.
bool read_flag(const Json& object, const char* key, bool fallback) {
    const auto found = object.find(key);
    return found == object.end() ? fallback : truthy(*found);
}

// Env is a list of pairs, so a name could occur twice; the object then keeps the last value.
Json env_json(const values::Env& env) {
    Json out = Json::object();
    for (const auto& [name, value] : env) out[name] = value;
    return out;
}

// The pieces of a game state; an empty gamescope object means no gamescope.
std::optional<Gamescope> gamescope_from_json(const Json& value) {
    if (!value.is_object() || value.empty()) return std::nullopt;
    Gamescope map;
    // Unlike the other flags this one defaults to true: a non-empty record without the key means
    // gamescope is on.
    map.enabled = read_flag(value, "enabled", true);
    map.output_w = read_number(value, "output_w");
    map.output_h = read_number(value, "output_h");
    map.render_w = read_number(value, "render_w");
    map.render_h = read_number(value, "render_h");
    map.refresh = read_number(value, "refresh");
    map.fullscreen = read_flag(value, "fullscreen", false);
    map.fsr = read_flag(value, "fsr", false);
    map.hdr = read_flag(value, "hdr", false);
    // An unset optional compares unequal to the text, so a missing key gives false.
    map.fsr_upscaling_flag = read_text(value, "fsr_flag") == "-U";
    map.extra = json_text_list(value, "extra");
    for (const auto& [key, item] : value.items()) {
        // Keys with a leading underscore are not interpreted, only carried along, so that to_json
        // can write them back.
        if (!key.empty() && key.front() == '_') (*map.private_keys)[key] = item;
    }
    return map;
}

// Only a form the reader itself takes for that cap: nothing but frame-cap variables can come in
// this way.
std::optional<values::CapAsRead> cap_as_read_from_json(const Json& value, const std::optional<int>& limit) {
    // Without a limit there is nothing the stored form could belong to.
    if (!value.is_object() || !limit) return std::nullopt;
    const auto env = value.find("env");
    // The form must have been stored for the very limit now in force: one recorded for 60 is
    // dropped once fps_limit is 72.
    if (read_number(value, "limit") != limit || env == value.end() || !env->is_object()) return std::nullopt;
    values::CapAsRead cap{*limit, {}};
    std::map<std::string, std::string> assignments;
    for (const auto& [name, item] : env->items()) {
        cap.env.emplace_back(name, json_text(item));
        assignments.emplace(name, json_text(item));
    }
    // The stored assignments are run through the launch reader as if they stood in a launch
    // string.
    const values::Reading reading = values::from_env(assignments);
    // The reader must arrive at the same limit and form and use up each assignment entirely. If a
    // cap variable is stored next to an unrelated FOO=1, one name is consumed out of two, and the
    // whole form is refused.
    if (reading.values.fps_limit != limit || reading.values.fps_as_read != cap || !reading.partly.empty() ||
        reading.consumed.size() != assignments.size()) {
        return std::nullopt;
    }
    return cap;
}

values::Values values_from_json(const Json& value) {
    values::Values out;
    // value() further down throws on anything but an object, so other types have to leave here.
    if (!value.is_object()) return out;
    out.fps_limit = read_number(value, "fps_limit");
    out.sharpness = read_number(value, "sharpness");
    out.present_mode = read_text(value, "present_mode");
    out.gpu = read_text(value, "gpu");
    // Comes after fps_limit, which it is checked against. A missing key becomes null, which reads
    // as no stored form.
    out.fps_as_read = cap_as_read_from_json(value.value("fps_as_read", Json()), out.fps_limit);
    return out;
}

}  // namespace

Json to_json(const Gamescope& map) {
    Json out = {
        {"enabled", map.enabled},
        {"output_w", number_or_null(map.output_w)},
        {"output_h", number_or_null(map.output_h)},
        {"render_w", number_or_null(map.render_w)},
        {"render_h", number_or_null(map.render_h)},
        {"refresh", number_or_null(map.refresh)},
        {"fullscreen", map.fullscreen},
        {"fsr", map.fsr},
        {"hdr", map.hdr},
        {"extra", map.extra},
    };
    // Written only when set; gamescope_from_json looks for exactly this text.
    if (map.fsr_upscaling_flag) out["fsr_flag"] = "-U";
    // Keys read from JSON begin with an underscore, as none of the names above does, so they
    // cannot overwrite a regular field.
    for (const auto& [key, value] : map.private_keys->items()) out[key] = value;
    return out;
}

// No gamescope becomes null, which gamescope_from_json reads as none again.
Json to_json(const std::optional<Gamescope>& map) { return map ? to_json(*map) : Json(); }

// Unset values are left out rather than written as null, so a state without any gives an empty
// object.
Json to_json(const values::Values& values) {
    Json out = Json::object();
    if (values.fps_limit) out["fps_limit"] = *values.fps_limit;
    if (values.sharpness) out["sharpness"] = *values.sharpness;
    if (values.present_mode) out["present_mode"] = *values.present_mode;
    if (values.gpu) out["gpu"] = *values.gpu;
    if (values.fps_as_read) out["fps_as_read"] = {{"limit", values.fps_as_read->limit}, {"env", env_json(values.fps_as_read->env)}};
    return out;
}

Json to_json(const GameState& state) {
    Json out = {
        {"options", state.options},
        {"extra_pre", state.extra_pre},
        {"extra_post", state.extra_post},
        {"gamescope", to_json(state.gamescope)},
        {"values", to_json(state.values)},
        {"passthrough", state.passthrough ? *state.passthrough : Json()},
    };
    // Zero is not written; on reading, a missing key leaves the field at its default.
    if (state.outer_words) out["outer_words"] = state.outer_words;
    return out;
}

// The native ids are copied into a vector first, so that they are written as a plain array.
Json to_json(const Parts& parts) {
    return {
        {"env", env_json(parts.env)},
        {"gamescope", to_json(parts.gamescope)},
        {"wrappers", parts.wrappers},
        {"args", parts.args},
        {"native", Json(std::vector<std::string>(parts.native.begin(), parts.native.end()))},
        {"passthrough", parts.passthrough ? *parts.passthrough : Json()},
        {"injected", parts.injected},
        {"options", parts.options},
    };
}

Json to_json(const global_features::Layer& layer) {
    return {{"env", env_json(layer.env)}, {"prefixes", layer.prefixes}};
}

GameState state_from_json(const Json& value) {
    GameState state;
    if (!value.is_object()) return state;
    state.options = json_text_list(value, "options");
    state.extra_pre = json_text_list(value, "extra_pre");
    state.extra_post = json_text_list(value, "extra_post");
    // A negative number or a number in quotes is ignored, as a count of words cannot take it.
    if (const auto outer = value.find("outer_words"); outer != value.end() && outer->is_number_unsigned()) {
        state.outer_words = outer->get<std::size_t>();
    }
    state.gamescope = gamescope_from_json(value.value("gamescope", Json()));
    state.values = values_from_json(value.value("values", Json()));
    // Null stands for no passthrough, as to_json writes it. The contains test must come first: on
    // a const object, [] requires the key to exist.
    if (value.contains("passthrough") && !value["passthrough"].is_null()) state.passthrough = value["passthrough"];
    // Must follow the reading of values: a card stored there wins over one named by a card option,
    // and the option's id is removed in both cases.
    retire_card_options(state);
    return state;
}

// Anything but an object gives an empty layer, and an env of the wrong type is skipped while the
// prefixes are still read.
global_features::Layer layer_from_json(const Json& value) {
    global_features::Layer layer;
    if (!value.is_object()) return layer;
    if (const auto env = value.find("env"); env != value.end() && env->is_object()) {
        for (const auto& [name, item] : env->items()) layer.env.emplace_back(name, json_text(item));
    }
    layer.prefixes = json_text_list(value, "prefixes");
    return layer;
}

}  // namespace kestrune::launch
