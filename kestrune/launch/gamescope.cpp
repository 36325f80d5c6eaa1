// Gamescope's own arguments: the gamescope map and back, and cutting them out of a launch string.

#include "kestrune/launch/launch.h"

#include "kestrune/base/text.h"

#include <algorithm>

namespace kestrune::launch {

namespace {

using base::text::lower;
using base::text::whole_number;

using NumberKey = std::optional<int> Gamescope::*;

// Maps both spellings of a numeric flag to the member it fills, so the parser assigns through one
// pointer-to-member. Case matters: "-W" is the output width, "-w" the render width. Null means the
// token is no numeric flag.
NumberKey value_flag(std::string_view flag) {
    if (flag == "-W" || flag == "--output-width") return &Gamescope::output_w;
    if (flag == "-H" || flag == "--output-height") return &Gamescope::output_h;
    if (flag == "-w" || flag == "--nested-width") return &Gamescope::render_w;
    if (flag == "-h" || flag == "--nested-height") return &Gamescope::render_h;
    if (flag == "-r" || flag == "--nested-refresh") return &Gamescope::refresh;
    return nullptr;
}

// Zero counts as unset here, matching the parser, which never stores a zero.
bool set(const std::optional<int>& value) { return value && *value != 0; }

// Dereferences the value unchecked, so callers test it with set() first.
void emit(std::vector<std::string>& out, const char* flag, const std::optional<int>& value) {
    out.emplace_back(flag);
    out.push_back(std::to_string(*value));
}

// A size given as one flag alone is written back alone rather than dropped.
void emit_size(std::vector<std::string>& out, const char* w_flag, const std::optional<int>& w, const char* h_flag,
               const std::optional<int>& h) {
    if (set(w)) emit(out, w_flag, w);
    if (set(h)) emit(out, h_flag, h);
}

}  // namespace

// Walks the tokens once, consuming two for a flag with a value and one otherwise. What the map has
// no member for goes to extra in its original order. When a flag is repeated, the later one wins.
Gamescope parse_gamescope_args(const std::vector<std::string>& arguments) {
    Gamescope map;
    for (size_t i = 0; i < arguments.size();) {
        const std::string& token = arguments[i];
        const bool has_next = i + 1 < arguments.size();
        // A value flag as the last token has nothing to read, so it falls through to the final
        // branch and is kept in extra.
        if (const auto key = value_flag(token); key && has_next) {
            // A zero stands for no value and is never written back from the map, so it stays
            // in the free-form arguments as the user wrote it.
            if (const auto number = whole_number(arguments[i + 1]); number && *number != 0) {
                map.*key = number;
            } else {
                map.extra.push_back(token);
                map.extra.push_back(arguments[i + 1]);
            }
            i += 2;
        } else if ((token == "-F" || token == "--filter") && has_next) {
            if (lower(arguments[i + 1]) == "fsr") {
                map.fsr = true;
                // Remembers which of the two spellings turned FSR on, so that gamescope_args
                // writes the same one back.
                map.fsr_upscaling_flag = false;
            } else {
                // The flag and its value are kept next to each other, since a filter other than
                // FSR would lose its meaning if they were parted.
                map.extra.push_back(token);
                map.extra.push_back(arguments[i + 1]);
            }
            i += 2;
        } else {
            if (token == "-f" || token == "--fullscreen") {
                map.fullscreen = true;
            } else if (token == "-U" || token == "--fsr-upscaling") {
                map.fsr = true;
                map.fsr_upscaling_flag = true;
            } else if (token == "--hdr-enabled") {
                map.hdr = true;
            } else {
                map.extra.push_back(token);
            }
            ++i;
        }
    }
    return map;
}

// Writes the known settings in a fixed order and the free-form ones last, so parsing and writing
// back can reorder arguments. An absent or disabled map gives an empty list.
std::vector<std::string> gamescope_args(const std::optional<Gamescope>& map) {
    std::vector<std::string> out;
    if (!map || !map->enabled) return out;
    const Gamescope& g = *map;
    emit_size(out, "-W", g.output_w, "-H", g.output_h);
    if (set(g.render_w) && set(g.render_h)) {
        // A render size equal to the output size is left out: 1920x1080 in both gives only -W and
        // -H. The optionals themselves are compared, so a render size with no output size set
        // counts as different and is written.
        if (g.render_w != g.output_w || g.render_h != g.output_h) {
            emit(out, "-w", g.render_w);
            emit(out, "-h", g.render_h);
        }
    } else {
        emit_size(out, "-w", g.render_w, "-h", g.render_h);
    }
    if (set(g.refresh)) emit(out, "-r", g.refresh);
    if (g.fullscreen) out.emplace_back("-f");
    if (g.fsr && g.fsr_upscaling_flag) {
        out.emplace_back("-U");
    } else if (g.fsr) {
        out.emplace_back("-F");
        out.emplace_back("fsr");
    }
    if (g.hdr) out.emplace_back("--hdr-enabled");
    out.insert(out.end(), g.extra.begin(), g.extra.end());
    return out;
}

// Joins the arguments with blanks and adds no quoting, so each must already be in the form the
// shell is to read. The closing "--" is the mark split_gamescope looks for when the string is read
// again.
std::string gamescope_command(const std::optional<Gamescope>& map) {
    if (!map || !map->enabled) return {};
    std::string out = "gamescope";
    for (const auto& arg : gamescope_args(map)) out += " " + arg;
    return out + " --";
}

// Only a token that is exactly "gamescope" counts, and only the first. For example, A=1 gamescope
// -f -- mangohud %command% gives a map with fullscreen set and the remaining tokens A=1 mangohud
// %command%.
GamescopeSplit split_gamescope(const std::vector<std::string>& tokens) {
    const auto start = std::find(tokens.begin(), tokens.end(), "gamescope");
    if (start == tokens.end()) return {tokens, std::nullopt};
    // Gamescope's arguments end at "--". Without one they end before "%command%", which stays
    // in place: the game command is not a gamescope argument.
    auto end = std::find(start + 1, tokens.end(), "--");
    // The "--" belongs to neither part, so the rest starts one past it. With neither "--" nor the
    // command present, everything after "gamescope" is parsed as its arguments.
    auto rest = end == tokens.end() ? end : end + 1;
    if (end == tokens.end()) {
        end = std::find(start + 1, tokens.end(), COMMAND);
        rest = end;
    }
    GamescopeSplit out;
    out.gamescope = parse_gamescope_args(std::vector<std::string>(start + 1, end));
    out.tokens.assign(tokens.begin(), start);
    out.tokens.insert(out.tokens.end(), rest, tokens.end());
    return out;
}

void fit_gamescope(std::optional<Gamescope>& map, const std::optional<GamescopeFlags>& accepted) {
    if (!map || !accepted) return;
    // Chooses between the two spellings of FSR: "-F fsr" where the filter flag is accepted, "-U"
    // otherwise. It changes nothing in the output while fsr is off.
    map->fsr_upscaling_flag = !accepted->filter;
    if (!accepted->hdr) map->hdr = false;
}

}  // namespace kestrune::launch
