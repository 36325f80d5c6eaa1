/*
 * Runs the commands that go online: asking for a newer release, replacing the running AppImage
 * with it, and fetching the community profiles. Each refuses surplus arguments before it calls the
 * online library, then prints one JSON object on standard output; progress goes to standard error,
 * so a script can parse the output as it stands. Success returns 0 and failures leave as
 * exceptions.
 */
#include "kestrunectl/command_line.h"

#include "kestrune/base/error.h"
#include "kestrune/base/paths.h"
#include "kestrune/launch/profiles.h"
#include "kestrune/online/sync.h"
#include "kestrune/online/updates.h"

#include <iostream>

namespace kestrunectl {

int cmd_check_update(const Args& args) {
    const Parsed parsed = parse_args(args, {});
    if (parsed.positional.size() > 1) throw UsageError("too many arguments");
    const std::string url = parsed.positional.empty() ? kestrune::online::updates::VERSION_URL : parsed.positional.front();
    const auto newer = kestrune::online::updates::check(url);
    print_json(Json{{"newer", newer ? kestrune::online::updates::to_json(*newer) : Json(nullptr)}});
    return 0;
}

// The same update as the window's update bar: the newer release, checked against the signed
// checksum list, replaces the AppImage this runs from. Progress goes to standard error.
int cmd_update(const Args& args) {
    namespace updates = kestrune::online::updates;
    const Parsed parsed = parse_args(args, {});
    if (parsed.positional.size() > 1) throw UsageError("too many arguments");
    const std::string url = parsed.positional.empty() ? updates::VERSION_URL : parsed.positional.front();
    const auto appimage = updates::running_appimage();
    if (!appimage) {
        // Installed some other way (the Debian package, a build): the package manager or the
        // download page updates it, never this program.
        print_json(Json{{"updated", nullptr}, {"download", updates::DOWNLOAD_PAGE}});
        return 0;
    }
    const auto newer = updates::check(url);
    if (!newer) {
        print_json(Json{{"updated", nullptr}});
        return 0;
    }
    // Asked after the check, because the message needs the version and page of the newer release,
    // and before the download, so nothing is fetched that could not be put in place.
    if (!updates::can_replace(*appimage)) {
        throw kestrune::Error(appimage->string() + " cannot be replaced by this user; download version " + newer->version +
                              " from " + newer->page + ".");
    }
    int shown = -1;
    updates::download_appimage(*newer, *appimage, [&](int percent) {
        // Prints one line per ten percent: after 20, the values 21 to 29 share the quotient 2 and
        // are skipped, and 30 prints. Division rounds towards zero, so the starting -1 counts as 0
        // and 0 to 9 stay silent. 100 is let through whatever came before.
        if (percent / 10 == shown / 10 && percent != 100) return;
        shown = percent;
        std::cerr << "downloading " << newer->version << ": " << percent << "%\n";
    });
    print_json(Json{{"updated", newer->version}});
    return 0;
}

int cmd_sync_profiles(const Args& args) {
    const Parsed parsed = parse_args(args, {"api"});
    if (!parsed.positional.empty()) throw UsageError("unexpected argument " + parsed.positional.front());
    const auto status = [](const std::string& text) { std::cerr << text << '\n'; };
    const auto counts = kestrune::online::sync::fetch_profiles(kestrune::base::paths::data_dir() / "profiles", status, 15,
                                                       parsed.value("api", kestrune::online::sync::REPO_API), {},
                                                       kestrune::launch::profile_problem);
    print_json(Json{{"new", counts.added}, {"changed", counts.changed}});
    return 0;
}

}  // namespace kestrunectl
