/*
 * Turns environment assignments into valued settings and back. from_env passes one map to four
 * readers, and each records its setting together with the variables it explains; a form it does
 * not recognise is left unmarked, so the caller can keep it as the user's own text. to_env goes
 * the other way, and writes a frame cap in the form it was read in as long as its number is
 * unchanged. DXVK_CONFIG needs the most care, because cap entries and unrelated ones share a
 * single value.
 */
#include "kestrune/launch/values.h"

#include "kestrune/base/paths.h"
#include "kestrune/base/text.h"

#include <algorithm>

namespace kestrune::launch::values {

namespace {

using base::text::trim;
using base::text::lower;
using base::text::whole_number;

// True when `text` is "vvvv:dddd" in hexadecimal digits, with at most one "!" after it.
bool is_card_id(std::string_view text) {
    // The mark is taken off only at length 10, so "1002:73bf!" passes while "1002:73bf!!" still
    // fails the length test below.
    if (text.size() == 10 && text.back() == '!') text.remove_suffix(1);
    if (text.size() != 9 || text[4] != ':') return false;
    for (size_t i = 0; i < 9; ++i) {
        if (i != 4 && !base::text::is_hex_digit(text[i])) return false;
    }
    return true;
}

// A frame-cap entry, "dxgi.maxFrameRate = 60" with optional blanks around every part: the
// option's name and its number.
struct FrameEntry {
    std::string_view option;
    int limit = 0;
};

// An entry with a known option but no readable number is absent too, so split_dxvk_config keeps it
// among the ordinary entries. The sign of the number is not judged here. The returned option is a
// view into the caller's text.
std::optional<FrameEntry> frame_limit_entry(std::string_view entry) {
    entry = trim(entry);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view option = trim(entry.substr(0, eq));
    const bool known = option == DXVK_FRAME_ENTRY ||
                       std::find(DXVK_API_FRAME_ENTRIES.begin(), DXVK_API_FRAME_ENTRIES.end(), option) != DXVK_API_FRAME_ENTRIES.end();
    if (!known) return std::nullopt;
    const auto limit = whole_number(trim(entry.substr(eq + 1)));
    if (!limit) return std::nullopt;
    return FrameEntry{option, *limit};
}

// Gives at least one piece and keeps empty ones: "a;;b" yields "a", "" and "b", and an empty text
// yields one empty piece. Callers trim and skip the empties. The pieces are views, so `text` must
// outlive them.
std::vector<std::string_view> cut(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Null means the variable is not set, which differs from a pointer to an empty value. The pointer
// leads into the map and lives as long as its entry.
const std::string* find(const std::map<std::string, std::string>& assignments, const std::string& name) {
    const auto found = assignments.find(name);
    return found == assignments.end() ? nullptr : &found->second;
}

// The number of a per-game CAS file ("…kestrune-cas-35.conf"), in any folder.
std::optional<int> cas_file_strength(std::string_view path) {
    const std::string_view suffix = ".conf";
    if (path.size() < suffix.size() || path.substr(path.size() - suffix.size()) != suffix) return std::nullopt;
    path.remove_suffix(suffix.size());
    size_t digits = 0;
    // Counts digits back from the end and stops at four, enough to tell that a number is too long:
    // "kestrune-cas-1234.conf" is refused, "kestrune-cas-100.conf" gives 100.
    while (digits < path.size() && digits < 4 && path[path.size() - 1 - digits] >= '0' &&
           path[path.size() - 1 - digits] <= '9') {
        ++digits;
    }
    if (digits < 1 || digits > 3) return std::nullopt;
    const std::string_view number = path.substr(path.size() - digits);
    path.remove_suffix(digits);
    const std::string_view stem = "kestrune-cas-";
    if (path.size() < stem.size() || path.substr(path.size() - stem.size()) != stem) return std::nullopt;
    return whole_number(number);
}

// The assignments a cap of `limit` is written as now.
Env modern_cap(int limit) { return {{DXVK_CONFIG, dxvk_cap_entries(limit)}, {VKD3D_FRAME_RATE, std::to_string(limit)}}; }

// Takes the cap from DXVK_CONFIG, DXVK_FRAME_RATE or both; VKD3D_FRAME_RATE alone sets none. With
// "dxvk.maxFrameRate=60;a=b" and DXVK_FRAME_RATE=60 the cap is 60, DXVK_FRAME_RATE is consumed and
// "a=b" stays in `partly`. The early returns all come before the first write to `out`, so a
// refused cap leaves every variable unclaimed.
void read_frame_limit(const std::map<std::string, std::string>& env, Reading& out) {
    const std::string* dxvk = find(env, DXVK_CONFIG);
    const std::string* vkd3d = find(env, VKD3D_FRAME_RATE);
    const std::string* legacy = find(env, DXVK_FRAME_RATE);
    const DxvkConfig config = split_dxvk_config(dxvk ? *dxvk : std::string());
    const auto legacy_limit = legacy ? whole_number(*legacy) : std::nullopt;
    // Every form present must name the same cap; forms that disagree are the user's own text.
    if (config.names_cap && !config.limit) return;
    std::optional<int> limit = config.limit;
    if (legacy_limit && *legacy_limit > 0) {
        if (limit && *limit != *legacy_limit) return;
        limit = legacy_limit;
    }
    if (!limit || *limit <= 0) return;
    out.values.fps_limit = limit;
    Env as_read;
    if (config.limit) {
        as_read.emplace_back(DXVK_CONFIG, config.frame);
        if (config.rest.empty()) {
            out.consumed.insert(DXVK_CONFIG);
        } else {
            out.partly[DXVK_CONFIG] = config.rest;
        }
    }
    if (legacy_limit && *legacy_limit > 0) {
        as_read.emplace_back(DXVK_FRAME_RATE, *legacy);
        out.consumed.insert(DXVK_FRAME_RATE);
    }
    // The cap is written to VKD3D_FRAME_RATE too, replacing whatever it held; only a number is
    // a form worth keeping.
    if (vkd3d) {
        if (base::text::all_digits(*vkd3d) && !vkd3d->empty()) as_read.emplace_back(VKD3D_FRAME_RATE, *vkd3d);
        out.consumed.insert(VKD3D_FRAME_RATE);
    }
    // The comparison is exact in order and spelling, so `as_read` has to be filled in modern_cap's
    // order, DXVK_CONFIG before VKD3D_FRAME_RATE. "dxgi.maxFrameRate = 60" differs by its blanks
    // alone and is therefore remembered as read.
    if (as_read != modern_cap(*limit)) out.values.fps_as_read = CapAsRead{*limit, std::move(as_read)};
}

void read_present_mode(const std::map<std::string, std::string>& env, Reading& out) {
    const std::string* mode = find(env, PRESENT_MODE);
    if (!mode) return;
    // Case is ignored when reading: "FIFO" is stored as "fifo", the spelling to_env requires.
    const std::string wanted = lower(*mode);
    if (std::find(PRESENT_MODES.begin(), PRESENT_MODES.end(), wanted) == PRESENT_MODES.end()) return;
    out.values.present_mode = wanted;
    out.consumed.insert(PRESENT_MODE);
}

void read_card(const std::map<std::string, std::string>& env, Reading& out) {
    // All three variables must hold their exact values; a partial set is no card choice and stays
    // unconsumed.
    const bool nvidia = std::all_of(NVIDIA_OFFLOAD.begin(), NVIDIA_OFFLOAD.end(), [&](const auto& pair) {
        const std::string* value = find(env, pair.first);
        return value && *value == pair.second;
    });
    const std::string* prime = find(env, DRI_PRIME);
    if (nvidia) {
        out.values.gpu = "nvidia";
        for (const auto& pair : NVIDIA_OFFLOAD) out.consumed.insert(pair.first);
        // Beside the full NVIDIA set a plain "1" is taken as part of the same choice; any other
        // DRI_PRIME value is left to the caller.
        if (prime && *prime == "1") out.consumed.insert(DRI_PRIME);
    } else if (prime && is_card_id(*prime)) {
        // The first nine characters are the id without its "!", so "1002:73BF!" is stored as
        // "1002:73bf". gpu_env adds the mark again.
        out.values.gpu = lower(std::string_view(*prime).substr(0, 9));
        out.consumed.insert(DRI_PRIME);
    }
}

void read_sharpness(const std::map<std::string, std::string>& env, Reading& out) {
    const std::string* file = find(env, VKBASALT_CONFIG);
    const std::string* on = find(env, VKBASALT_SWITCH);
    if (!file || !on || *on != "1") return;
    // Just the number survives from the path. The folder is not remembered, so to_env names the
    // file in the folder it is given.
    const auto strength = cas_file_strength(*file);
    if (!strength) return;
    out.values.sharpness = strength;
    out.consumed.insert(VKBASALT_CONFIG);
    out.consumed.insert(VKBASALT_SWITCH);
}

std::string cas_file_name(int percent) { return "kestrune-cas-" + std::to_string(percent) + ".conf"; }

std::string cas_content(int percent) {
    // Pads to two digits, since 5 percent must become "0.05" and not "0.5"; 35 gives "0.35" and
    // 100 gives "1.00". Expects a percent from 0 to 100, which cas_file_content checks first.
    const std::string hundredths = std::to_string(percent % 100);
    return cas_file_text(std::to_string(percent / 100) + "." + (hundredths.size() < 2 ? "0" : "") + hundredths);
}

}  // namespace

bool is_card_variable(std::string_view name) {
    if (name == DRI_PRIME) return true;
    return std::any_of(NVIDIA_OFFLOAD.begin(), NVIDIA_OFFLOAD.end(), [&](const auto& pair) { return pair.first == name; });
}

// Sorts the entries into cap entries and others, then decides whether the caps agree.
// "dxgi.maxFrameRate=60;x=1;dxgi.maxFrameRate=30" gives limit 30, `rest` "x=1" and both cap
// entries in `frame`, because the later number replaces the earlier one for that option.
DxvkConfig split_dxvk_config(std::string_view value) {
    DxvkConfig out;
    std::vector<std::string_view> seen;
    std::vector<std::string_view> frame;
    std::vector<std::string_view> others;
    std::map<std::string_view, int> last;  // option → the number of its last entry
    for (const std::string_view entry : cut(value, ';')) {
        const std::string_view kept = trim(entry);
        if (kept.empty()) continue;
        if (const auto cap = frame_limit_entry(kept)) {
            last[cap->option] = cap->limit;
            // Only a repeat with another number says more (the last counts), as for any entry.
            std::erase(frame, kept);
            // A repeat moves to the end instead of keeping its first place. For one option set to
            // 60, 30 and 60 again, `frame` holds 30 then 60, so the last entry still says 60 when
            // written back.
            frame.push_back(kept);
            out.names_cap = true;
            continue;
        }
        // A repeated entry says nothing more, and is written once.
        if (std::find(others.begin(), others.end(), kept) != others.end()) continue;
        others.push_back(kept);
    }
    std::optional<int> limit;
    bool one_cap = !last.empty();
    for (const auto& [option, number] : last) {
        // One differing pair is enough, as the flag is not set again: dxgi at 60 with d3d9 at 30
        // is no single cap.
        if (limit && *limit != number) one_cap = false;
        limit = number;
    }
    // A shared number of 0 is no cap either. `names_cap` stays true then, which tells
    // read_frame_limit to leave the value alone.
    if (one_cap && limit && *limit > 0) {
        out.limit = limit;
        out.frame = base::text::join(std::vector<std::string>(frame.begin(), frame.end()), ";");
    } else {
        // No cap to read: the entries stay as they were, in their order.
        others.clear();
        // Starts over from the whole value, because the first pass left the cap entries out of
        // `others` and their place among the rest would be lost.
        for (const std::string_view entry : cut(value, ';')) {
            const std::string_view kept = trim(entry);
            if (kept.empty() || std::find(others.begin(), others.end(), kept) != others.end()) continue;
            others.push_back(kept);
        }
    }
    out.rest = base::text::join(std::vector<std::string>(others.begin(), others.end()), ";");
    return out;
}

// modern_cap compares against this exact text, so a change of order or spacing here makes caps
// already written this way read as an older form.
std::string dxvk_cap_entries(int limit) {
    std::vector<std::string> entries;
    for (const auto& option : DXVK_API_FRAME_ENTRIES) entries.push_back(option + "=" + std::to_string(limit));
    return base::text::join(entries, ";");
}

std::string join_dxvk_config(const std::vector<std::string>& values) {
    std::vector<std::string_view> seen;
    std::string out;
    for (const auto& value : values) {
        for (const std::string_view piece : cut(value, ';')) {
            const std::string_view entry = trim(piece);
            // Entries count as equal by their trimmed text alone: "a=1" and "a = 1" both stay.
            // `seen` spans all values, so a repeat in a later value is dropped too.
            if (entry.empty() || std::find(seen.begin(), seen.end(), entry) != seen.end()) continue;
            seen.push_back(entry);
            if (!out.empty()) out.push_back(';');
            out += entry;
        }
    }
    return out;
}

Reading from_env(const std::map<std::string, std::string>& assignments) {
    Reading out;
    // The four readers look at separate variables, so their order does not affect the result.
    read_frame_limit(assignments, out);
    read_present_mode(assignments, out);
    read_card(assignments, out);
    read_sharpness(assignments, out);
    return out;
}

Env gpu_env(const std::optional<std::string>& target) {
    if (!target) return {};
    if (*target == "nvidia") return NVIDIA_OFFLOAD;
    // Text that is neither "nvidia" nor a card id writes no variable at all.
    if (!is_card_id(*target)) return {};
    return {{DRI_PRIME, lower(std::string_view(*target).substr(0, 9)) + "!"}};
}

std::string cas_config(int percent, const std::filesystem::path& config_dir) {
    const std::filesystem::path folder = config_dir.empty() ? base::paths::config_dir() : config_dir;
    // Clamping keeps each name within what cas_file_content accepts: 130 gives
    // "kestrune-cas-100.conf".
    return (folder / cas_file_name(std::clamp(percent, 0, 100))).string();
}

std::optional<std::string> cas_file_content(std::string_view file_name) {
    // Only the exact names cas_config makes: "kestrune-cas-035.conf" or "…-101.conf" are not ours.
    const auto strength = cas_file_strength(file_name);
    // Comparing the whole name also refuses a path with a folder, which cas_file_strength alone
    // would accept, so callers pass the bare file name.
    if (!strength || *strength > 100 || cas_file_name(*strength) != file_name) return std::nullopt;
    return cas_content(*strength);
}

std::string cas_file_text(std::string_view strength) {
    return "effects = cas\ncasSharpness = " + std::string(strength) + "\n";
}

Env to_env(const Values& values, const std::filesystem::path& config_dir) {
    Env env;
    if (values.fps_limit && *values.fps_limit > 0) {
        const auto& as_read = values.fps_as_read;
        // The remembered form holds for its own number only. A cap read as 60 and then changed to
        // 90 is written by modern_cap, as the old texts would still say 60.
        env = as_read && as_read->limit == *values.fps_limit ? as_read->env : modern_cap(*values.fps_limit);
    }
    if (values.present_mode &&
        std::find(PRESENT_MODES.begin(), PRESENT_MODES.end(), *values.present_mode) != PRESENT_MODES.end()) {
        env.emplace_back(PRESENT_MODE, *values.present_mode);
    }
    // Tests presence, not the number, so a strength of 0 still switches vkBasalt on and names its
    // file.
    if (values.sharpness) {
        env.emplace_back(VKBASALT_SWITCH, "1");
        env.emplace_back(VKBASALT_CONFIG, cas_config(*values.sharpness, config_dir));
    }
    for (auto& pair : gpu_env(values.gpu)) env.push_back(std::move(pair));
    return env;
}

}  // namespace kestrune::launch::values
