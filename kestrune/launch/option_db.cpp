/*
 * Holds the option definitions with three hash indexes over them, and the reasons an option cannot
 * be used. The constructor settles each definition's `needs` and fills the indexes in one pass;
 * lookups afterwards only read. The indexes store positions in `definitions_` rather than
 * pointers, so a copied database finds its own records.
 */
#include "kestrune/launch/option_db.h"

#include "kestrune/base/text.h"

namespace kestrune::launch {

namespace {

// Later options overwrite earlier ones, so the last claim in database order wins.
void claim(std::unordered_map<std::string, std::size_t>& index, std::string_view word, std::size_t at) {
    if (!word.empty()) index[base::text::lower(word)] = at;
}

// Lower-cases the word just as `claim` does, so the two must change together. The pointer returned
// leads into `definitions` and lasts only as long as that vector is unchanged.
const OptionDef* found_in(const std::unordered_map<std::string, std::size_t>& index, std::string_view word,
                          const std::vector<OptionDef>& definitions) {
    if (word.empty()) return nullptr;
    const auto found = index.find(base::text::lower(word));
    return found == index.end() ? nullptr : &definitions[found->second];
}

}  // namespace

Needs env_needs(std::string_view variable) {
    // `substr` stops at the end of a short name, so a name shorter than the prefix simply compares
    // unequal.
    const auto starts = [&](std::string_view prefix) { return variable.substr(0, prefix.size()) == prefix; };
    if (starts("PROTON_") || variable == "DXIL_SPIRV_CONFIG") return Needs::proton;
    if (starts("DXVK_") || starts("VKD3D_") || starts("WINEDLLOVERRIDES") || starts("WINE_")) return Needs::windows;
    return Needs::any;
}

Needs needs_of(const values::Env& env) {
    bool windows = false;
    // Proton is the strictest answer and ends the search, while a Windows need is only remembered,
    // since a later variable may still be Proton's. DXVK_HUD followed by PROTON_LOG gives proton;
    // DXVK_HUD alone gives windows; no variables give any.
    for (const auto& [variable, value] : env) {
        const Needs needs = env_needs(variable);
        if (needs == Needs::proton) return Needs::proton;
        windows = windows || needs == Needs::windows;
    }
    return windows ? Needs::windows : Needs::any;
}

OptionDb::OptionDb(std::vector<OptionDef> definitions) : definitions_(std::move(definitions)) {
    by_id_.reserve(definitions_.size());
    for (std::size_t at = 0; at < definitions_.size(); ++at) {
        OptionDef& definition = definitions_[at];
        if (!definition.runtime_given) definition.needs = needs_of(definition.env);
        // With a repeated id the later definition is the one found, though `all` still lists both.
        // Ids keep their letter case, unlike the words claimed below.
        by_id_[definition.id] = at;
        claim(by_wrapper_, definition.command_prefix, at);
        for (const auto& alias : definition.command_prefix_aliases) claim(by_wrapper_, alias, at);
        // Each argument is claimed separately, so "-novid -high" can be found by either word.
        for (const std::string_view word : base::text::words(definition.game_args)) claim(by_argument_, word, at);
    }
}

const OptionDef* OptionDb::find(std::string_view id) const {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : &definitions_[found->second];
}

const OptionDef* OptionDb::wrapper_option(std::string_view word) const { return found_in(by_wrapper_, word, definitions_); }

const OptionDef* OptionDb::argument_option(std::string_view word) const { return found_in(by_argument_, word, definitions_); }

std::string OptionDb::label(std::string_view id) const {
    const OptionDef* definition = find(id);
    // An option that is known but has an empty label also shows its id.
    return definition && !definition->label.empty() ? definition->label : std::string(id);
}

const Unavailable* OptionAvailability::find(std::string_view id) const {
    const auto found = reasons_.find(id);
    return found == reasons_.end() ? nullptr : &found->second;
}

void OptionAvailability::set(const std::string& id, Unavailable reason) {
    // Erasing empty reasons keeps a non-null `find` meaning "unavailable", and lets two lists with
    // the same real reasons compare equal.
    if (reason == Unavailable{}) {
        reasons_.erase(id);
    } else {
        reasons_[id] = std::move(reason);
    }
}

}  // namespace kestrune::launch
