#include "kestrunectl/command_line.h"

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
