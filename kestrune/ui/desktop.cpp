/*
 * Gets running launchers to quit before their settings files are written, and passes files,
 * folders and web addresses on to other desktop programs. For a running Steam or Heroic the user
 * is asked first, then a shutdown is requested, then wait_until_closed polls until the launcher
 * has gone. While that happens FlowScope objects keep a shared count above zero, and work given to
 * when_launchers_settled is parked until the count is back at zero. The opening functions start a
 * helper program with child_environment and have a fallback when that fails. The shared state has
 * no lock, so all of this belongs on the interface thread.
 */
#include "kestrune/ui/desktop.h"

#include "kestrune/base/process.h"
#include "kestrune/online/updates.h"
#include "kestrune/ui/dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace kestrune::ui::desktop {

namespace fs = std::filesystem;

namespace {

constexpr int FILE_MANAGER_MS = 5000;

// The one shared set of hooks, built on first use. Callers read it afresh at each use, so a
// replacement takes effect from the next check or request on.
LauncherHooks& hooks() {
    static LauncherHooks current;
    return current;
}

// An empty std::function tests as false, which is what selects the real check.
bool steam_running() { return hooks().steam_running ? hooks().steam_running() : service::is_running(service::Launcher::steam); }
bool heroic_running() { return hooks().heroic_running ? hooks().heroic_running() : service::is_running(service::Launcher::heroic); }

// The environment for programs we hand something to: without the AppImage's own mount and
// library paths, so they do not load our libraries.
QProcessEnvironment child_environment() {
    // Starts empty instead of as a copy of our own environment, so the child gets just the pairs
    // from restart_env. A variable missing there is missing for the child too.
    QProcessEnvironment environment;
    for (const auto& [name, value] : online::updates::restart_env()) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    return environment;
}

// How many close-the-launcher flows are on the stack (a flow's wait runs inside the flow),
// and the work put off until the last of them has returned.
struct Settling {
    // A count and not a flag, because the flows nest: ensure_closed makes it 1,
    // ensure_steam_closed 2 and wait_until_closed 3. Only when ensure_closed itself returns does
    // it reach 0 again.
    int flows = 0;
    // The QPointer turns null when its object is destroyed, which is how work for a vanished
    // context is recognised and dropped.
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> deferred;
};

Settling& settling() {
    static Settling state;
    return state;
}

// Held by each public entry of the closing flow for as long as it runs.
class FlowScope {
public:
    FlowScope() { ++settling().flows; }
    ~FlowScope() {
        // Only the outermost scope goes on to release the deferred work; an inner one just lowers
        // the count.
        if (--settling().flows > 0) return;
        // Posted rather than run here: the caller is still in the middle of its handler (about
        // to write the launcher's files), and the work must come after that.
        auto pending = std::move(settling().deferred);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before new
        // work can be added.
        settling().deferred.clear();
        for (auto& [context, work] : pending) {
            if (!context) continue;
            // The context is also the timer's receiver, so the work is dropped if that object dies
            // before the timer fires. The lambda is mutable because it moves the work out of its
            // own capture.
            QTimer::singleShot(0, context.data(), [context = context, work = std::move(work)]() mutable {
                // Goes through the check again instead of calling the work directly: another flow
                // may have begun by the time the timer fires, and then the work is parked once
                // more.
                when_launchers_settled(context.data(), std::move(work));
            });
        }
    }
    FlowScope(const FlowScope&) = delete;
    FlowScope& operator=(const FlowScope&) = delete;
};

bool start_steam_shutdown(const std::optional<fs::path>& steam_root) {
    if (hooks().close_steam) return hooks().close_steam();
    return service::request_close(service::Launcher::steam, steam_root);
}

// The tags in the text rely on dialogs::ask showing rich text. Name and reason go in through one
// arg call, so a percent sign followed by a digit inside either is not taken for a placeholder.
bool ask_to_close(QWidget* parent, const QString& name, const QString& why) {
    return dialogs::ask(parent, QMessageBox::Information, QStringLiteral("%1 needs to close").arg(name),
                        QStringLiteral("<b>%1 needs to close to save these settings.</b><br><br>%2").arg(name, why),
                        QStringLiteral("Close %1 and save").arg(name), QStringLiteral("Cancel"));
}

}  // namespace

bool closing_launcher() { return settling().flows > 0; }

// With no flow running, the work is finished before this returns; otherwise it is only stored.
// Callers must cope with both. A null context or an empty function is ignored without notice.
void when_launchers_settled(QObject* context, std::function<void()> work) {
    if (!context || !work) return;
    if (!closing_launcher()) {
        work();
        return;
    }
    settling().deferred.emplace_back(context, std::move(work));
}

// The QProcess is only a carrier for the settings and may be destroyed on return, since a detached
// child does not depend on it. True says that the program was launched, not that it did its job.
bool start_detached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(child_environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();  // its own session, not waited for
}

bool wait_until_closed(QWidget* parent, const QString& name, const std::function<bool()>& is_running, int limit_ms,
                       int seconds, const QString& hint) {
    // Counted here as well, so that a direct call to this public function also holds back deferred
    // work.
    const FlowScope flow;
    // Minimum and maximum both 0 give a busy indicator without a percentage, as the time needed is
    // unknown.
    QProgressDialog dialog(QStringLiteral("Waiting for %1 to close…").arg(name), QStringLiteral("Cancel"), 0, 0, parent);
    dialog.setWindowTitle(QStringLiteral("Closing %1").arg(name));
    // QProgressDialog otherwise holds itself back for a few seconds before it appears.
    dialog.setMinimumDuration(0);
    // Application-modal: while we wait, only Cancel takes input, so nothing in the window can
    // start another save or reload the library under the caller.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QElapsedTimer clock;
    clock.start();
    // Clamped before the cast: a negative interval would become a huge unsigned number and the
    // sleep would practically not end.
    const auto poll_ms = static_cast<unsigned long>(std::max(0, hooks().timings.poll_ms));
    // Each round checks, handles events, sleeps and handles events again, so a click on Cancel
    // made during the sleep is seen before the next check. With the default 200 ms sleep, Steam's
    // 30000 ms allow about 150 rounds at most.
    while (clock.elapsed() < limit_ms) {
        if (!is_running()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (dialog.wasCanceled()) return false;
        QThread::msleep(poll_ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (dialog.wasCanceled()) return false;
    }
    // A last look after the limit, so a launcher that quit during the final sleep still counts as
    // closed. With a limit of 0 this is the only check.
    if (!is_running()) return true;
    // The waiting dialog is application-modal, so it has to go before the warning is shown.
    dialog.close();
    dialogs::warning(parent, QStringLiteral("%1 is still open").arg(name),
                     QStringLiteral("%1 did not close within %2 seconds. %3").arg(name).arg(seconds).arg(hint));
    return false;
}

bool ensure_steam_closed(QWidget* parent, const std::optional<fs::path>& steam_root) {
    if (!steam_running()) return true;
    // Opened before the question, because the box runs its own event loop in which queued work
    // could already arrive. When Steam is not running no flow is needed at all.
    const FlowScope flow;
    if (!ask_to_close(parent, QStringLiteral("Steam"),
                      QStringLiteral("Steam overwrites game settings when it exits, so changes made while it is open "
                                     "would be lost. Your games will not be affected."))) {
        return false;
    }
    if (!start_steam_shutdown(steam_root)) {
        dialogs::warning(parent, QStringLiteral("Could not close Steam"), QStringLiteral("Please close Steam yourself, then try again."));
        return false;
    }
    return wait_until_closed(parent, QStringLiteral("Steam"), steam_running, hooks().timings.steam_ms, STEAM_CLOSE_SECONDS,
                             QStringLiteral("Please close it yourself, then try again."));
}

bool ensure_heroic_closed(QWidget* parent) {
    if (!heroic_running()) return true;
    const FlowScope flow;
    if (!ask_to_close(parent, QStringLiteral("Heroic"),
                      QStringLiteral("Heroic keeps its own copy of game settings while it is open and would overwrite "
                                     "these changes. Your games will not be affected."))) {
        return false;
    }
    // Heroic has no install folder to pass on, hence the nullopt. As with Steam, true only means
    // that the request went out; wait_until_closed finds out whether it worked.
    const bool asked = hooks().close_heroic ? hooks().close_heroic() : service::request_close(service::Launcher::heroic, std::nullopt);
    if (!asked) {
        dialogs::warning(parent, QStringLiteral("Could not close Heroic"),
                         QStringLiteral("Please quit Heroic yourself (tray icon → Quit), then try again."));
        return false;
    }
    return wait_until_closed(parent, QStringLiteral("Heroic"), heroic_running, hooks().timings.heroic_ms, HEROIC_CLOSE_SECONDS,
                             QStringLiteral("Please quit it yourself (tray icon → Quit), then try again."));
}

bool ensure_closed(QWidget* parent, const std::vector<service::Launcher>& launchers, const std::optional<fs::path>& steam_root) {
    // Keeps the count at 1 or more between Steam's part and Heroic's, so deferred work is not
    // released halfway through the list. An empty list gives true.
    const FlowScope flow;
    for (const service::Launcher launcher : launchers) {
        if (launcher == service::Launcher::steam && !ensure_steam_closed(parent, steam_root)) return false;
        if (launcher == service::Launcher::heroic && !ensure_heroic_closed(parent)) return false;
    }
    return true;
}

bool open_path(const fs::path& path) {
    const QString text = QString::fromStdString(path.string());
    if (const auto xdg_open = base::process::which("xdg-open")) {
        // Returns once xdg-open has been launched; what it does afterwards is not observed. Qt's
        // own opener is used only when xdg-open is absent or cannot be started.
        if (start_detached(QString::fromStdString(xdg_open->string()), {text})) return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(text));
}

bool open_url(const QString& url) {
    if (const auto xdg_open = base::process::which("xdg-open")) {
        if (start_detached(QString::fromStdString(xdg_open->string()), {url})) return true;
    }
    return QDesktopServices::openUrl(QUrl(url));
}

bool show_in_folder(const fs::path& path) {
    std::error_code ec;
    // Makes the path absolute and resolves links and dot parts: /a/b/../c.txt becomes /a/c.txt,
    // with /a as its folder, if no links are involved. The part that does not exist is kept as
    // written. Errors go to ec instead of being thrown, and an empty result falls back to the path
    // as given.
    fs::path absolute = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (absolute.empty()) absolute = path;
    const fs::path folder = absolute.parent_path();
    const auto dbus_send = base::process::which("dbus-send");
    if (!dbus_send) return open_path(folder);

    // The interface expects URIs, not plain paths, so a space, for instance, is sent as %20.
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(absolute.string())).toString(QUrl::FullyEncoded);
    // Created without a parent because it must outlive this function; settle is what deletes it.
    auto* request = new QProcess();
    request->setProcessEnvironment(child_environment());
    request->setProgram(QString::fromStdString(dbus_send->string()));
    request->setArguments({QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + uri,
                           QStringLiteral("string:")});
    // Exactly one of "answered", "failed to start" and "no answer in time" settles the request;
    // everything but a clean answer falls back to opening the folder.
    auto settled = std::make_shared<bool>(false);
    // Copied into three handlers, so the flag is shared by pointer. A crash, for example, raises
    // both errorOccurred and finished, yet the folder is opened once.
    const auto settle = [request, settled, folder](bool shown) {
        if (*settled) return;
        *settled = true;
        if (!shown) open_path(folder);
        // Disconnected before the kill so that the signals it causes reach no handler. Deletion is
        // deferred because this usually runs inside a signal of the same object.
        request->disconnect();
        if (request->state() != QProcess::NotRunning) request->kill();
        request->deleteLater();
    };
    // With --print-reply dbus-send waits for the answer and exits with a non-zero code on an error
    // reply, so code 0 means the file manager accepted the call.
    QObject::connect(request, &QProcess::finished, request,
                     [settle](int code, QProcess::ExitStatus status) { settle(status == QProcess::NormalExit && code == 0); });
    QObject::connect(request, &QProcess::errorOccurred, request, [settle](QProcess::ProcessError) { settle(false); });
    // Bound to the request, so the timer goes away with it once an earlier outcome has settled
    // things.
    QTimer::singleShot(FILE_MANAGER_MS, request, [settle] { settle(false); });
    // Started only after the handlers are connected, since a failure to start may be signalled at
    // once.
    request->start();
    return true;
}

// Replaces the whole set, timings included; a default-constructed LauncherHooks brings back the
// real checks and the normal waits.
void set_launcher_hooks(LauncherHooks replacement) { hooks() = std::move(replacement); }

}  // namespace kestrune::ui::desktop
