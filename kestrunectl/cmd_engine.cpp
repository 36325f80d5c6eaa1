// parse, compose and global: the launch settings engine from the command line.

#include "kestrunectl/command_line.h"

#include "kestrune/base/json_parse.h"
#include "kestrune/base/error.h"
#include "kestrune/launch/global_features.h"
#include "kestrune/system/gpu_detect.h"
#include "kestrune/launch/records_json.h"
#include "kestrune/launch/shell_check.h"
#include "kestrune/launch/state.h"
#include "kestrune/launch/option_load.h"
#include "kestrune/launch/options.h"
#include "kestrune/base/paths.h"
#include "kestrune/base/process.h"
#include "kestrune/service/global.h"
#include "kestrune/service/machine.h"
#include "kestrune/base/text.h"
#include "kestrune/system/system_check.h"

#include <algorithm>

namespace kestrunectl {

namespace {

namespace fs = std::filesystem;
namespace gf = kestrune::launch::global_features;
namespace launch = kestrune::launch;

// The JSON flags and compose's input pass through here. `what` opens the message, so broken text
// in --layer ends in "--layer is not valid JSON.". The parser marks a syntax error with a
// discarded value, which must be tested before anything reads it.
Json parse_json(const std::string& text, const std::string& what) {
    Json value = kestrune::base::json::parse<Json>(text);
    if (value.is_discarded()) throw kestrune::Error(what + " is not valid JSON.");
    return value;
}

// One item that is not a text refuses the whole list, so callers never work on a partial one. An
// empty list is accepted and gives an empty vector.
std::vector<std::string> string_list(const Json& value, const std::string& what) {
    if (!value.is_array()) throw kestrune::Error(what + " must be a JSON list of texts.");
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string()) throw kestrune::Error(what + " must be a JSON list of texts.");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// The option database as the desktop program uses it: adapted to this machine's tools, card
// and Proton log folder.
launch::OptionDb load_options(const Parsed& parsed) {
    // --db replaces the file in the data folder, but either file is then adapted to this machine,
    // so the same database can give different results on machines with other tools or cards.
    const fs::path path = parsed.has("db") ? fs::path(parsed.value("db")) : kestrune::base::paths::data_dir() / "launch_options.json";
    const launch::OptionDb as_read = launch::load_option_db(path).options;
    const kestrune::base::process::Lookup lookup = [](std::string_view program) { return kestrune::base::process::which(program); };
    return launch::adapt_options_to_system(as_read, lookup, kestrune::system::gpu_detect::detect_gpu(), kestrune::base::paths::proton_log_dir());
}

// The machine as the global features see it, without asking Steam or the screens: the cards
// and the installed tools.
gf::Context machine_context() {
    // Three fields are filled below and the rest stay as Machine constructs them; a global feature
    // that comes to depend on another field needs it filled here too.
    kestrune::service::Machine machine;
    machine.gpu = kestrune::system::gpu_detect::detect_gpu();
    machine.gpus = kestrune::system::gpu_detect::detect_gpus();
    machine.tools = kestrune::system::system_check::tool_presence();
    // Steam's compatibility tools are not read here.
    return kestrune::service::feature_context(machine, false);
}

// Ids are compared exactly, case included. The pointer leads into gf::FEATURES itself, so the
// caller frees nothing; null means an unknown id.
const gf::Feature* find_feature(const std::string& id) {
    const auto found = std::find_if(gf::FEATURES.begin(), gf::FEATURES.end(), [&](const gf::Feature& f) { return f.id == id; });
    return found == gf::FEATURES.end() ? nullptr : &*found;
}

Json choices_json(const std::vector<gf::Choice>& choices) {
    Json out = Json::array();
    for (const auto& choice : choices) out.push_back({{"key", choice.key}, {"text", choice.text}});
    return out;
}

// The visit keeps the type the choice holds: a switch prints as a JSON boolean and a drop-down as
// a JSON text, the two forms checked_choice() returns.
Json choice_json(const kestrune::service::settings::FeatureChoice& choice) {
    return std::visit([](const auto& value) { return Json(value); }, choice);
}

// A choice the feature can take: a boolean for a switch; one of its keys for a drop-down, or any
// positive whole number as text for the frame limit.
kestrune::service::settings::FeatureChoice checked_choice(const gf::Feature& feature, const std::string& word) {
    // Reading the word as JSON first is what tells a boolean from a text: `true` becomes a
    // boolean, while `"true"` with its quotes stays a text and is refused for a switch.
    Json choice = kestrune::base::json::parse<Json>(word);
    if (choice.is_discarded()) choice = word;  // a bare word is taken as text
    if (feature.kind == "toggle") {
        if (!choice.is_boolean()) throw kestrune::Error(feature.id + " takes true or false.");
        return choice.get<bool>();
    }
    // An unquoted frame limit arrives as a number and is turned back into text: 60 becomes "60".
    // Other drop-downs get no such conversion, so a key of theirs that reads as a number must be
    // given in JSON quotes.
    if (choice.is_number_integer() && feature.id == "frame_limit") choice = choice.dump();
    if (!choice.is_string()) throw kestrune::Error(feature.id + " takes one of its choices as text.");
    const std::string key = choice.get<std::string>();
    const bool listed = std::any_of(feature.choices.begin(), feature.choices.end(), [&](const gf::Choice& c) { return c.key == key; });
    // Lets through frame limits that are not listed: "144" passes, while "0" holds nothing but
    // zeros and "-5" has a sign, so those two would have to be listed keys.
    const bool rate = feature.id == "frame_limit" && kestrune::base::text::all_digits(key) && key.find_first_not_of('0') != std::string::npos;
    if (!listed && !rate) throw kestrune::Error("\"" + key + "\" is not a choice of " + feature.id + ".");
    return key;
}

Json global_report(const kestrune::service::GlobalChoices& global) {
    Json choices = Json::object();
    for (const auto& [id, choice] : global.choices()) choices[id] = choice_json(choice);
    Json features = Json::object();
    // Walks every known feature, so one that is unavailable on this machine still appears, with
    // its reason.
    for (const auto& feature : gf::FEATURES) {
        const auto available = global.availability(feature.id);
        features[feature.id] = {{"label", feature.label}, {"available", available.available}, {"reason", available.reason}};
    }
    return {
        {"global", std::move(choices)},
        {"features", features},
        {"summary", global.global_summary()},
        {"layer", launch::to_json(global.global_layer())},
    };
}

Json feature_report(const gf::Feature& feature, const kestrune::service::GlobalChoices& global) {
    const auto available = global.availability(feature.id);
    return {
        {"feature", feature.id},
        {"label", feature.label},
        {"description", feature.desc},
        {"choice", choice_json(global.choice(feature.id))},
        {"available", available.available},
        {"reason", available.reason},
        {"choices", choices_json(global.entries(feature.id))},
    };
}

}  // namespace

int cmd_parse(const Args& args) {
    const Parsed parsed = parse_args(args, {"db", "injected"});
    // The launch string has to be one argument: without shell quotes its words arrive as several
    // and are refused.
    if (parsed.positional.size() != 1) throw UsageError("parse needs exactly one launch string");
    std::vector<std::string> injected;
    if (parsed.has("injected")) injected = string_list(parse_json(parsed.value("injected"), "--injected"), "--injected");
    const launch::OptionDb options = load_options(parsed);
    print_json(launch::to_json(launch::parse(parsed.positional[0], options, injected)));
    return 0;
}

int cmd_compose(const Args& args) {
    const Parsed parsed = parse_args(args, {"db", "layer", "native"});
    if (!parsed.positional.empty()) throw UsageError("compose reads the game state from standard input");
    // Stays empty without --layer, and assemble() then gets a null pointer; `--layer {}` gives it
    // a real layer, read from an empty object.
    std::optional<gf::Layer> layer;
    if (parsed.has("layer")) {
        const Json value = parse_json(parsed.value("layer"), "--layer");
        if (!value.is_object()) throw kestrune::Error("--layer must be a JSON object.");
        layer = launch::layer_from_json(value);
    }
    std::set<std::string> native;
    if (parsed.has("native")) {
        // The list is a temporary that lives until the loop ends, so its texts can be moved out;
        // the set merges ids given twice.
        for (auto& id : string_list(parse_json(parsed.value("native"), "--native"), "--native")) native.insert(std::move(id));
    }
    // Read after the flags are checked, so a bad --layer or --native fails without waiting for
    // standard input.
    const Json input = parse_json(read_input(""), "The game state");
    if (!input.is_object()) throw kestrune::Error("The game state must be a JSON object.");
    const launch::OptionDb options = load_options(parsed);
    launch::GameState state = launch::state_from_json(input);
    // Tested on the text as given, before as_data_words() rewrites it. The gamescope flags are
    // fitted after that, and assemble() comes last because it must see the finished state.
    if (const std::string problem = launch::state_text_problem(state); !problem.empty()) throw kestrune::Error(problem);
    state = launch::as_data_words(std::move(state));
    // Written in the flags the installed gamescope accepts, as the desktop program writes them.
    launch::fit_gamescope(state.gamescope, kestrune::system::gamescope_probe::probe(kestrune::base::process::which));
    const launch::Parts parts = launch::assemble(state, options, layer ? &*layer : nullptr, native);
    print_json({{"launch", launch::to_string(parts)}, {"injected", parts.injected}, {"parts", launch::to_json(parts)}});
    return 0;
}

int cmd_global(const Args& args) {
    const Parsed parsed = parse_args(args, {});
    if (parsed.positional.size() > 2) throw UsageError("global takes at most a feature and a choice");
    kestrune::service::settings::Settings store(kestrune::base::paths::data_dir() / "settings.json");
    // Neither shown nor stored on the defaults in place of a file that could not be read.
    if (store.unreadable()) throw kestrune::Error(kestrune::service::settings::unreadable_text(*store.unreadable()));
    const gf::Context context = machine_context();
    // The lambda holds its own copy of the context, so each request for it gets the same snapshot
    // and the cards and tools are detected once per run.
    kestrune::service::GlobalChoices global(store, [context] { return context; });
    if (parsed.positional.empty()) {
        print_json(global_report(global));
        return 0;
    }
    const gf::Feature* feature = find_feature(parsed.positional[0]);
    if (!feature) throw UsageError("unknown feature " + parsed.positional[0]);
    if (parsed.positional.size() == 2) {
        // checked_choice() finishes before set_choice() starts, so a refused word leaves the
        // stored settings as they were.
        global.set_choice(feature->id, checked_choice(*feature, parsed.positional[1]));
        print_json(global_report(global));
        return 0;
    }
    print_json(feature_report(*feature, global));
    return 0;
}

}  // namespace kestrunectl
