/*
 * Fits the option definitions to one machine and answers whether an option can be used there and
 * for which games. adapt_options_to_system rewrites a copy of the definitions from the installed
 * wrappers, the log folder and the card's generation. option_availability is then run on that
 * adapted copy, so that it checks the wrapper actually chosen, and usable and unavailable_reason
 * read its records. The card's generation is derived from its name and steers both the adaptation
 * and the reasons. Whether a game's runtime and source suit an option is a separate question,
 * answered from the definition alone.
 */
#include "kestrune/launch/options.h"

#include "kestrune/base/enum_text.h"
#include "kestrune/base/text.h"

#include <algorithm>

namespace kestrune::launch {

namespace fs = std::filesystem;

namespace {

using base::text::is_digit;
using base::text::upper;

constexpr std::string_view FSR4_OLD_CARD = "FSR 4 needs a Radeon RX 6000 or newer card.";
constexpr std::string_view MLFG_OLD_CARD = "FSR 4 frame generation needs a Radeon RX 7000 or RX 9000 card.";
// Shared by adapt_fsr4 and adapt_mlfg, so both options write the same DXIL_SPIRV_CONFIG value and
// do not contradict each other when used together.
constexpr std::string_view RDNA3_WORKAROUND = "wmma_rdna3_workaround";

// Read in both directions, by needs_text and needs_from_text, so a new value of Needs takes one
// entry here.
constexpr auto NEEDS_TEXTS = std::to_array<base::enum_text::Named<Needs>>({
    {Needs::proton, "proton"},
    {Needs::windows, "windows"},
    {Needs::native, "native"},
    {Needs::any, "any"},
});

// Compares ASCII ranges directly, so the result does not depend on the locale, and bytes of
// multi-byte UTF-8 characters count as boundaries.
bool is_word_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// `word` in `text` with no word character on either side.
bool has_word(std::string_view text, std::string_view word) {
    // A hit inside a longer word does not end the search. For "VEGA" in "VEGAS VEGA", the hit at 0
    // fails because an S follows; the next, at 6, reaches the end of the text and counts.
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool left = at == 0 || !is_word_char(text[at - 1]);
        const size_t end = at + word.size();
        const bool right = end >= text.size() || !is_word_char(text[end]);
        if (left && right) return true;
    }
    return false;
}

// The pointer leads into the vector, so it holds only while no definition is added, removed or
// moved. Null when no option has the id.
OptionDef* definition_in(std::vector<OptionDef>& definitions, std::string_view id) {
    const auto found = std::find_if(definitions.begin(), definitions.end(), [&](const OptionDef& d) { return d.id == id; });
    return found == definitions.end() ? nullptr : &*found;
}

void erase_variable(values::Env& env, std::string_view name) {
    std::erase_if(env, [&](const auto& variable) { return variable.first == name; });
}

// A variable already set keeps its place; a new one goes last.
void set_variable(values::Env& env, std::string_view name, std::string_view value) {
    const auto found = std::find_if(env.begin(), env.end(), [&](const auto& variable) { return variable.first == name; });
    if (found != env.end()) {
        found->second = value;
    } else {
        env.emplace_back(name, value);
    }
}

// "game-performance" is preferred: GameMode conflicts with ananicy-cpp, which the distributions
// that ship "game-performance" run by default. Without either, the file's wrapper stays.
void adapt_gamemode(OptionDef& gamemode, const base::process::Lookup& lookup) {
    // Set before the checks, so both wrappers are listed whichever is installed. The file's own
    // aliases are replaced, not extended.
    gamemode.command_prefix_aliases = {"gamemoderun", "game-performance"};
    if (base::process::installed(lookup, "game-performance")) {
        gamemode.command_prefix = "game-performance";
        gamemode.label = "Performance Mode (game-performance)";
    } else if (base::process::installed(lookup, "gamemoderun")) {
        gamemode.command_prefix = "gamemoderun";
    }
}

void adapt_proton_log(OptionDef& log, const fs::path& log_dir) {
    // Replaces the whole list, so other variables the file gave this option are dropped and
    // adapting twice changes nothing more.
    log.env = {{"PROTON_LOG", "1"}, {"PROTON_LOG_DIR", log_dir.string()}};
    // A hand-written PROTON_LOG=1 also reads as the option.
    log.env_aliases = {{{"PROTON_LOG", "1"}}};
}

void adapt_mlfg(OptionDef& mlfg, const std::string& generation) {
    // Erasing first removes a workaround left by an earlier adaptation: a database fitted to an
    // "rdna3" card and then to an "rdna4" one ends without it. It also removes a value the file
    // itself gave.
    erase_variable(mlfg.env, "DXIL_SPIRV_CONFIG");
    if (generation == "rdna3") set_variable(mlfg.env, "DXIL_SPIRV_CONFIG", RDNA3_WORKAROUND);
}

// FSR 4 on a Radeon RX 7000 needs its own switch in GE-Proton and a shader workaround in
// Proton-CachyOS; both are written, so the option works with either. A plain
// PROTON_FSR4_UPGRADE=1 written elsewhere still reads as the option, and saving it adds the rest.
void adapt_fsr4(OptionDef& fsr4, const std::string& generation) {
    const std::vector<values::Env> plain = {{{"PROTON_FSR4_UPGRADE", "1"}}};
    erase_variable(fsr4.env, "PROTON_FSR4_RDNA3_UPGRADE");
    erase_variable(fsr4.env, "DXIL_SPIRV_CONFIG");
    // Undoes the alias that the "rdna3" branch adds. Only a list that is exactly this one alias is
    // cleared; any other aliases from the file stay, and for them the branch below adds nothing.
    // Thus a second run for "rdna3" clears the alias and puts it back, with the same result.
    if (fsr4.env_aliases == plain) fsr4.env_aliases.clear();
    if (generation == "rdna3") {
        set_variable(fsr4.env, "PROTON_FSR4_RDNA3_UPGRADE", "1");
        set_variable(fsr4.env, "DXIL_SPIRV_CONFIG", RDNA3_WORKAROUND);
        if (fsr4.env_aliases.empty()) fsr4.env_aliases = plain;
    }
}

// The card's generation when it is an AMD card; "" for every other card.
std::string generation_of(const GpuInfo& gpu) {
    // The vendor is checked first because names are matched by short patterns such as "R9", which
    // mean something only on an AMD card.
    return gpu.vendor == system::gpu_detect::Vendor::amd ? amd_generation(gpu.name) : std::string();
}

// Why the card cannot use the option, or "".
std::string unsupported_on(std::string_view id, const std::string& generation) {
    // The two limits differ: "rdna2" may use fsr4_upgrade but not mlfg_upgrade. An empty
    // generation, from another vendor's card or a name that does not tell, gives no reason, so
    // nothing is ruled out on a guess.
    if (id == "fsr4_upgrade" && generation == "old") return std::string(FSR4_OLD_CARD);
    if (id == "mlfg_upgrade" && (generation == "old" || generation == "rdna2")) return std::string(MLFG_OLD_CARD);
    return {};
}

}  // namespace

// Each entry holds an id, a label, a description and its option ids. The loader returns these
// groups as they stand, without comparing the ids to the database it read.
const std::vector<SimpleGroup> DEFAULT_SIMPLE_GROUPS = {
    {"perf", "Better performance", "Gives the game priority on your CPU for smoother frame rates.", {"gamemode"}},
    {"stutter", "Fix stuttering", "Caches graphics shaders so the game stutters less.", {"mesa_shader_cache_10g"}},
    {"overlay", "Show FPS overlay", "Live frame rate and system stats on top of the game.", {"mangohud"}},
};

// The order is kept apart from the labels because a std::map iterates by key. Both hold the same
// eight keys, so a new category needs an entry in each.
const std::vector<std::string> CATEGORY_ORDER = {"performance", "overlay", "graphics", "proton", "mods", "wine", "audio", "debug"};

const std::map<std::string, std::string> CATEGORY_LABELS = {
    {"performance", "Performance"}, {"overlay", "Overlay"}, {"graphics", "Graphics & DXVK"},
    {"proton", "Proton tweaks"},    {"mods", "Mod support"}, {"wine", "Wine"},
    {"audio", "Audio"},             {"debug", "Debug & logging"},
};

bool gpu_compatible(const OptionDef& definition, const GpuInfo& gpu) {
    using system::gpu_detect::Vendor;
    const Vendor vendor = gpu.vendor;
    // Without a known vendor there is nothing to compare, so no option is ruled out, not even one
    // made for a single vendor.
    if (vendor == Vendor::unknown) return true;
    const std::string& wanted = definition.gpu;
    if (wanted == "amd_intel") return vendor == Vendor::amd || vendor == Vendor::intel;
    if (wanted == "amd_nvidia") return vendor == Vendor::amd || vendor == Vendor::nvidia;
    // "any", and any other word, fits every card.
    const auto one = system::gpu_detect::vendor_from_text(wanted);
    return !one || *one == Vendor::unknown || *one == vendor;
}

// Takes the generation from the number after "RX": "Radeon RX 7800 XT" has four digits starting
// with 7, so "rdna3"; "RX 580" has three, so "old"; "RX 5700" has four but starts with 5, so "old"
// by the default case.
std::string amd_generation(std::string_view gpu_name) {
    const std::string name = upper(gpu_name);
    // Goes on to later hits when no number of three or four digits follows. In "RX Vega 64" the
    // letter V follows the space, so no digits are counted and the name is left to the word checks
    // after the loop.
    for (size_t at = name.find("RX"); at != std::string::npos; at = name.find("RX", at + 1)) {
        size_t i = at + 2;
        while (i < name.size() && (name[i] == ' ' || name[i] == '\t' || name[i] == '\n' || name[i] == '\r' ||
                                   name[i] == '\f' || name[i] == '\v')) {
            ++i;
        }
        size_t digits = 0;
        while (i + digits < name.size() && is_digit(name[i + digits])) ++digits;
        if (digits == 3) return "old";
        if (digits == 4) {
            switch (name[i]) {
                case '9': return "rdna4";
                case '7': return "rdna3";
                case '6': return "rdna2";
                default: return "old";
            }
        }
    }
    // "VEGA", "R9" and "R7" must stand as whole words, since such short patterns could turn up
    // inside a longer model name. `name` is already upper-case, so the patterns must be too.
    if (has_word(name, "VEGA") || name.find("RADEON VII") != std::string::npos || has_word(name, "R9") || has_word(name, "R7")) {
        return "old";
    }
    return {};
}

OptionDb adapt_options_to_system(const OptionDb& as_read, const base::process::Lookup& lookup, const GpuInfo& gpu,
                                 const std::optional<fs::path>& log_dir) {
    // Works on a copy, so the caller keeps the database as read and can adapt it again later. The
    // edits below change definitions in place without resizing the vector, which keeps the
    // pointers from definition_in valid.
    std::vector<OptionDef> definitions = as_read.all();
    if (OptionDef* gamemode = definition_in(definitions, "gamemode")) adapt_gamemode(*gamemode, lookup);
    // Without a log folder the option stays as the file gives it.
    if (OptionDef* log = definition_in(definitions, "proton_log"); log && log_dir) adapt_proton_log(*log, *log_dir);
    const std::string generation = generation_of(gpu);
    if (OptionDef* fsr4 = definition_in(definitions, "fsr4_upgrade")) adapt_fsr4(*fsr4, generation);
    if (OptionDef* mlfg = definition_in(definitions, "mlfg_upgrade")) adapt_mlfg(*mlfg, generation);
    return OptionDb(std::move(definitions));
}

OptionAvailability option_availability(const OptionDb& adapted, const base::process::Lookup& lookup, const GpuInfo& gpu,
                                       const ToolInstalled& tool_installed) {
    OptionAvailability out;
    const std::string generation = generation_of(gpu);
    // The three checks are independent, so one record can hold several reasons. A record is stored
    // even when nothing is missing, with its texts empty.
    for (const OptionDef& definition : adapted.all()) {
        Unavailable reason;
        // The wrapper's first word is the program that must be installed.
        const auto words = base::text::words(definition.command_prefix);
        if (!words.empty() && !base::process::installed(lookup, words.front())) reason.missing_program = std::string(words.front());
        reason.unsupported = unsupported_on(definition.id, generation);
        // The function is tested before it is called because calling an empty std::function throws
        // std::bad_function_call.
        if (!definition.requires_tool.empty() && tool_installed && !tool_installed(definition.requires_tool)) {
            reason.missing_tool = definition.requires_tool;
        }
        out.set(definition.id, std::move(reason));
    }
    return out;
}

bool usable(std::string_view id, const OptionDb& options, const OptionAvailability& availability, const GpuInfo& gpu) {
    const OptionDef* definition = options.find(id);
    if (!definition || !gpu_compatible(*definition, gpu) || definition->obsolete) return false;
    const Unavailable* missing = availability.find(id);
    // An option without a record counts as usable. `missing_tool` is not looked at, so an option
    // that lacks only its required tool is still usable.
    return !missing || (missing->missing_program.empty() && missing->unsupported.empty());
}

std::string needs_text(Needs needs) { return std::string(base::enum_text::text_of(NEEDS_TEXTS, needs)); }

std::optional<Needs> needs_from_text(std::string_view text) { return base::enum_text::value_of(NEEDS_TEXTS, text); }

bool runs_with(Needs needs, Runtime runtime) {
    // There is no default case, so compilers can warn when a new value of Needs is not handled.
    // Note that "windows" accepts Proton and Wine, while "proton" does not accept plain Wine.
    switch (needs) {
        case Needs::proton: return runtime == Runtime::proton;
        case Needs::windows: return runtime == Runtime::proton || runtime == Runtime::wine;
        case Needs::native: return runtime == Runtime::native;
        case Needs::any: break;
    }
    return true;
}

bool runtime_ok(const OptionDef& definition, Runtime runtime) { return runs_with(definition.needs, runtime); }

bool source_ok(const OptionDef& definition, std::string_view source) {
    const auto& sources = definition.only_sources;
    // An empty list sets no limit. Otherwise the source must match an entry exactly, including
    // case.
    return sources.empty() || std::find(sources.begin(), sources.end(), source) != sources.end();
}

std::string runtime_reason(const OptionDef& definition, Runtime runtime, std::string_view source) {
    // The source comes first, so its sentence wins even when the runtime does not fit either.
    // After the runtime test passes no further, the sentences narrow by elimination: a native
    // option, then a Windows or Proton option in a native game, which leaves a Proton option under
    // Wine.
    if (!source.empty() && !source_ok(definition, source)) return "Not needed here — Proton already has this on.";
    if (runtime_ok(definition, runtime)) return {};
    if (definition.needs == Needs::native) return "Only for native Linux games.";
    if (runtime == Runtime::native) return "Only for Windows games — this one runs natively on Linux.";
    return "Only works when the game runs with Proton, not plain Wine.";
}

std::string unavailable_reason(std::string_view id, const OptionDb& options, const OptionAvailability& availability) {
    const OptionDef* definition = options.find(id);
    if (!definition) return {};
    // The file's text is placed between two sentences, so it should be a sentence with its own
    // full stop: "Proton does this." gives "No longer needed — Proton does this. You can turn it
    // off."
    if (definition->obsolete) return "No longer needed — " + *definition->obsolete + " You can turn it off.";
    const Unavailable* missing = availability.find(id);
    if (!missing) return {};
    // The card's limit goes before the missing program, because installing the program would not
    // help on a card that cannot use the option. A missing tool yields no sentence here.
    if (!missing->unsupported.empty()) return missing->unsupported;
    if (!missing->missing_program.empty()) return "Needs '" + missing->missing_program + "' — see Settings → Optional tools.";
    return {};
}

}  // namespace kestrune::launch
