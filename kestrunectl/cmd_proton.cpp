// proton list|available|install|remove|move: the Proton builds of every launcher, the builds
// that can be installed, and moving games between them, through the same service operations
// as the window's "Proton builds" card.

#include "kestrunectl/command_line.h"

#include "kestrune/base/error.h"
#include "kestrune/base/text.h"
#include "kestrune/online/proton_install.h"
#include "kestrune/online/proton_releases.h"
#include "kestrune/service/service.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace kestrunectl {

namespace {

namespace service = kestrune::service;
namespace releases = kestrune::online::proton_releases;
using kestrune::launch::proton::Vendor;
using kestrune::launch::proton::vendor_text;

Json path_json(const std::optional<std::filesystem::path>& path) { return path ? Json(path->string()) : Json(); }

// The same lower-case word is printed in the JSON and compared by launcher_from(), so a "launcher"
// value from the output can be passed back to --for.
std::string launcher_text(service::Launcher launcher) { return kestrune::base::text::lower(service::launcher_name(launcher)); }

// The comparison is exact, so "steam" is found and "Steam" is refused. The message names the
// launchers by hand and must be extended when service::LAUNCHERS grows.
service::Launcher launcher_from(const std::string& text) {
    for (const service::Launcher launcher : service::LAUNCHERS) {
        if (launcher_text(launcher) == text) return launcher;
    }
    throw UsageError("--for takes steam, heroic or lutris, not " + text);
}

Json build_json(const service::InstalledBuild& build) {
    return {{"name", build.name},        {"display", build.display},   {"vendor", vendor_text(build.vendor)},
            {"launcher", launcher_text(build.launcher)}, {"path", path_json(build.path)}, {"source", build.source},
            {"games", build.games}};
}

// The list as shown, with a line on standard error when it is an older answer kept offline.
releases::ReleaseList release_list(const service::ProtonBuilds& builds, const std::string& api) {
    auto list = builds.releases(api);
    // A kept list counts as an answer: the note goes to standard error and the command carries on.
    // Without a fetch time the age is taken as 0 seconds.
    if (list.from_cache) {
        const double age = list.fetched_at ? static_cast<double>(std::time(nullptr)) - *list.fetched_at : 0;
        std::cerr << "[proton] The release service could not be reached (" << list.error << "); showing the list kept from "
                  << releases::age_text(age) << ".\n";
    } else if (list.releases.empty() && !list.error.empty()) {
        // An empty list is a failure when it comes with an error; without one it is returned as it
        // is, and choose() then finds nothing in it.
        throw kestrune::Error("The release lists could not be fetched: " + list.error);
    }
    return list;
}

// A release by its build name or tag; "latest-ge" and "latest-cachy" (or the vendor's own
// name, GE-Proton or Proton-CachyOS) pick that vendor's newest.
const releases::Release* choose(const releases::ReleaseList& list, const std::string& wanted) {
    // The lower-case copy serves the "latest" words alone. Build names and tags are compared with
    // the text as typed, so their case matters.
    const std::string lowered = kestrune::base::text::lower(wanted);
    std::optional<Vendor> latest;
    if (lowered == "latest-ge" || lowered == "ge-proton") latest = Vendor::ge;
    if (lowered == "latest-cachy" || lowered == "proton-cachyos") latest = Vendor::cachy;
    for (const auto& release : list.releases) {
        // The first match wins, so "latest" means the newest as long as the list has each vendor's
        // newest release first. The pointer leads into `list`, which the caller must keep alive
        // while using it.
        if (latest ? release.vendor == *latest : (release.name == wanted || release.tag == wanted)) return &release;
    }
    return nullptr;
}

int proton_list(const Args& args) {
    const Parsed parsed = parse_args(args, {});
    if (!parsed.positional.empty()) throw UsageError("unexpected argument " + parsed.positional.front());
    service::Service service;
    Json out = Json::array();
    for (const auto& build : service.proton_builds().installed()) out.push_back(build_json(build));
    print_json(out);
    return 0;
}

int proton_available(const Args& args) {
    const Parsed parsed = parse_args(args, {"api"});
    if (!parsed.positional.empty()) throw UsageError("unexpected argument " + parsed.positional.front());
    service::Service service;
    const auto builds = service.proton_builds();
    const auto list = release_list(builds, parsed.value("api", releases::API));
    Json out = Json::array();
    for (const auto& release : list.releases) {
        // "installed" is true when any launcher has a build of this name, not just Steam.
        out.push_back({{"name", release.name},
                       {"vendor", vendor_text(release.vendor)},
                       {"published", release.published},
                       {"size", release.archive.size},
                       {"installed", builds.is_installed_anywhere(release.name)}});
    }
    print_json(out);
    return 0;
}

int proton_install(const Args& args) {
    const Parsed parsed = parse_args(args, {"for", "api"});
    if (parsed.positional.size() != 1) throw UsageError(parsed.positional.empty() ? "missing argument" : "too many arguments");
    const service::Launcher launcher = launcher_from(parsed.value("for", "steam"));
    // This variable hides the namespace alias of the same name, yet `service::launcher_name` still
    // works below, because a name before `::` is looked up among namespaces and types only.
    service::Service service;
    auto builds = service.proton_builds();
    // Settled before the release list is asked for, so a launcher that is not there fails without
    // a request to the release service.
    const auto folder = builds.install_folder(launcher);
    if (!folder) throw kestrune::Error(std::string(service::launcher_name(launcher)) + " was not found, so nothing can be installed for it.");
    const auto list = release_list(builds, parsed.value("api", releases::API));
    const releases::Release* release = choose(list, parsed.positional.front());
    if (!release) throw kestrune::Error("No published build is named " + parsed.positional.front() + ".");

    // No percentage is -1, so the first report prints even when it is 0.
    int shown = -1;
    const auto megabytes = [](std::uint64_t bytes) {
        char text[32];
        // 1048576 is 1024 × 1024, so 1572864 bytes print as "1.5 MB". snprintf cuts the text to
        // the buffer rather than writing past it.
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
        return std::string(text);
    };
    const auto progress = [&](const kestrune::online::proton_install::Progress& now) {
        // Reports are thinned by percentage alone: a new stage that starts at the percentage last
        // printed gets no line of its own.
        if (now.percent == shown) return;
        shown = now.percent;
        std::cerr << "[proton] " << release->name << ": ";
        if (now.stage == "downloading") {
            std::cerr << "downloading " << megabytes(now.received);
            // A total of 0 means the size is not known, so the line shows what has been received,
            // without a share.
            if (now.total) std::cerr << " of " << megabytes(now.total) << " (" << now.percent << "%)";
        } else if (now.stage == "done") {
            std::cerr << "installed (100%)";
        } else {
            std::cerr << now.stage << "…";
        }
        std::cerr << '\n';
    };
    const auto path = kestrune::online::proton_install::install(*release, *folder, progress);
    // Comes before find(), which has to see the folder that was just unpacked. The build is then
    // looked up by that folder's name, which need not be the text the user typed.
    builds.tools_changed();
    const auto installed = builds.find(path.filename().string(), launcher);
    // Unpacking worked but the launcher does not show the build: the command fails and names the
    // folder, and nothing here deletes the files.
    if (!installed) throw kestrune::Error(path.filename().string() + " was unpacked into " + folder->string() + ", but " +
                                          std::string(service::launcher_name(launcher)) + " does not list it.");
    print_json(build_json(*installed));
    return 0;
}

int proton_remove(const Args& args) {
    const Parsed parsed = parse_args(args, {"for"}, {"force"});
    if (parsed.positional.size() != 1) throw UsageError(parsed.positional.empty() ? "missing argument" : "too many arguments");
    const service::Launcher launcher = launcher_from(parsed.value("for", "steam"));
    service::Service service;
    auto builds = service.proton_builds();
    // Looked up before the removal, since the name and path printed at the end belong to a build
    // that is gone by then.
    const auto build = builds.find(parsed.positional.front(), launcher);
    // Sending games (or Steam's default) back to their launcher's default writes that
    // launcher's files: Steam's for Steam games, each Heroic game's own for Heroic's.
    if (parsed.has("force") && build) {
        // Starts from the launchers whose games use the build. Steam is added at the front when it
        // is missing, because its default can be this build even if no game chose it.
        auto involved = builds.must_close_for(builds.users(*build));
        if (launcher == service::Launcher::steam && service::must_close_to_write(launcher) &&
            std::find(involved.begin(), involved.end(), launcher) == involved.end()) {
            involved.insert(involved.begin(), launcher);
        }
        // The whole list is checked before remove() is called, so a running launcher stops the
        // command with nothing changed.
        for (const service::Launcher other : involved) {
            if (service::is_running(other)) throw LauncherRunning(std::string(service::launcher_name(other)));
        }
    }
    // Also reached when the build was not found, which leaves the refusal to remove(). Without
    // --force the running launchers are not looked at here.
    builds.remove(parsed.positional.front(), launcher, parsed.has("force"));
    print_json({{"removed", build ? build->name : parsed.positional.front()}, {"path", build ? path_json(build->path) : Json()}});
    return 0;
}

int proton_move(const Args& args) {
    const Parsed parsed = parse_args(args, {}, {"save"});
    if (parsed.positional.size() != 2) throw UsageError(parsed.positional.size() < 2 ? "missing argument" : "too many arguments");
    service::Service service;
    auto builds = service.proton_builds();
    const std::string& from = parsed.positional[0];
    const std::string& to = parsed.positional[1];
    // Without --save this plan is the whole result and nothing is written. With it, the plan's
    // games decide which launchers must be closed, and move() then replaces the plan with what was
    // really done.
    service::MoveResult result = builds.plan_move(from, to);
    if (parsed.has("save")) {
        for (const service::Launcher launcher : builds.must_close_for(result.games)) {
            if (service::is_running(launcher)) throw LauncherRunning(std::string(service::launcher_name(launcher)));
        }
        result = builds.move(from, to);
    }
    Json out = {{"games", result.games}};
    // "not_moved" is present only when some game stayed behind, so a reader must treat a missing
    // key as an empty list.
    if (!result.not_moved.empty()) {
        Json left = Json::array();
        for (const auto& game : result.not_moved) left.push_back({{"key", game.key}, {"why", game.why}});
        out["not_moved"] = left;
    }
    print_json(out);
    return 0;
}

}  // namespace

int cmd_proton(const Args& args) {
    // Must come first: front() and begin() + 1 below need at least one argument.
    if (args.empty()) throw UsageError("missing argument");
    const std::string& what = args.front();
    // Drops the subcommand's name, so each handler counts just its own arguments.
    const Args rest(args.begin() + 1, args.end());
    if (what == "list") return proton_list(rest);
    if (what == "available") return proton_available(rest);
    if (what == "install") return proton_install(rest);
    if (what == "remove") return proton_remove(rest);
    if (what == "move") return proton_move(rest);
    throw UsageError("unknown proton command " + what);
}

}  // namespace kestrunectl
