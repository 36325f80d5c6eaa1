#pragma once

#include "kestrune/service/launchers.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;
class QWidget;

// Closing a launcher before its files are written, and handing files and folders to the
// desktop. Steam and Heroic keep their settings in memory and write them back when they quit,
// so a change made while they run would be lost; they are asked to close their own clean way
// (never killed) and we wait until they have gone.
namespace kestrune::ui::desktop {

// True when none of `launchers` (Steam and Heroic must close; Lutris needs nothing) runs any
// more, handled in order; the first refusal, cancel or time-out ends the flow with false and
// later launchers are not asked. `steam_root` picks Steam's own shutdown command for this
// install.
bool ensure_closed(QWidget* parent, const std::vector<service::Launcher>& launchers,
                   const std::optional<std::filesystem::path>& steam_root);
bool ensure_steam_closed(QWidget* parent, const std::optional<std::filesystem::path>& steam_root);
bool ensure_heroic_closed(QWidget* parent);

// How long each launcher is given to quit, as its warning names it.
inline constexpr int STEAM_CLOSE_SECONDS = 30;
inline constexpr int HEROIC_CLOSE_SECONDS = 20;

// How the closing flow waits: how often it asks whether the launcher still runs, and how long
// it waits for each one. The defaults are the program's; tests shorten them.
struct CloseTimings {
    int poll_ms = 200;
    int steam_ms = STEAM_CLOSE_SECONDS * 1000;
    int heroic_ms = HEROIC_CLOSE_SECONDS * 1000;
};

// Shows "Waiting for {name} to close…" until `is_running` turns false (true), the user cancels
// (false) or `limit_ms` pass (a warning with `hint`, then false). The warning names `seconds`,
// the program's own limit, also when a test waits for less. The interface keeps responding:
// events are processed between the polls. Only the dialog takes input.
bool wait_until_closed(QWidget* parent, const QString& name, const std::function<bool()>& is_running, int limit_ms,
                       int seconds, const QString& hint);

// True while a close-the-launcher flow runs: its questions or its wait. The flow processes
// events while it waits, so queued work (a finished download) may arrive in the middle of it.
bool closing_launcher();

// Runs `work` now, or, while a close-the-launcher flow runs, once the flow has ended and its
// caller's handler has returned (so a save that closed Steam first is never followed by a
// library reload halfway through). Dropped when `context` is destroyed first.
void when_launchers_settled(QObject* context, std::function<void()> work);

// Starts a desktop program detached: in its own session, output discarded, not waited for,
// and without the variables that point into our AppImage. True when it could be started.
bool start_detached(const QString& program, const QStringList& arguments);

// Opens a file in the program the desktop associates with it, or a folder in the file
// manager. True when some program could be started.
bool open_path(const std::filesystem::path& path);

// Opens a web address in the desktop's browser. True when some program could be started.
bool open_url(const QString& url);

// Asks the file manager to show the folder with the item selected; when that is not possible
// (no file manager service, an error, no answer within 5 s) the containing folder is opened
// instead. Never waits on the interface thread: the answer is handled when it comes. True
// when the request could be started or the folder opened.
bool show_in_folder(const std::filesystem::path& path);

// ---- for tests ---------------------------------------------------------------------------
// Replaces the checks and requests the closing flow makes (running tests never talk to a real
// Steam or Heroic), and its timings. Empty functions restore the real ones.
struct LauncherHooks {
    std::function<bool()> steam_running;
    std::function<bool()> close_steam;  // starts Steam's shutdown; false when it could not
    std::function<bool()> heroic_running;
    std::function<bool()> close_heroic;
    CloseTimings timings;
};
void set_launcher_hooks(LauncherHooks hooks);

}  // namespace kestrune::ui::desktop
