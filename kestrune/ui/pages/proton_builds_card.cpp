/*
 * Installs Proton builds from published releases, lists the installed ones, and moves games
 * between builds or removes a build. The first show lists the installed builds and starts a worker
 * that loads the releases; a chosen release goes to an install worker, whose end refreshes the
 * rows and offers to move games from older builds. A third worker measures folder sizes and fills
 * them into rows already on screen. releases_ and release_combo_ keep the same order, so an index
 * in one is valid in the other. Moves and removals that touch games first have the launchers
 * concerned closed, then rebuild the rows and emit builds_changed().
 */
#include "kestrune/ui/pages/proton_builds_card.h"

#include "kestrune/base/text.h"
#include "kestrune/service/proton_choice.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/workers/proton_workers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <filesystem>

namespace kestrune::ui::pages {

namespace {

namespace fs = std::filesystem;

using online::proton_releases::Release;
using online::proton_releases::Vendor;

QString text_of(const std::string& text) { return QString::fromStdString(text); }

// A vendor without an entry in the name table still gets a readable text.
QString vendor_name(Vendor vendor) {
    const auto known = service::PROTON_NAMES.find(vendor);
    return known == service::PROTON_NAMES.end() ? QStringLiteral("Other build") : text_of(known->second);
}

QString launcher_text(service::Launcher launcher) { return text_of(std::string(service::launcher_name(launcher))); }

// Any source other than "user" and "valve" reads as installed for every user.
QString source_text(const service::InstalledBuild& build) {
    if (build.source == "user") return QStringLiteral("installed by you");
    if (build.source == "valve") return QStringLiteral("Valve's own, installed by Steam");
    return QStringLiteral("installed for every user");
}

QWidget* in_a_row(std::initializer_list<QWidget*> widgets) { return kit::widgets::side_by_side(widgets, 8); }

// A card row whose empty description takes no room.
kit::rows::Row* build_row(kit::rows::Section* card, const QString& title, const QString& description = {}, QWidget* control = nullptr) {
    // A caller that fills an empty description later has to show the subtitle itself, as the
    // constructor does for list_status_.
    auto* row = kit::rows::card_row(card, title, description, control);
    row->subtitle->setVisible(!description.isEmpty());
    return row;
}

QString megabytes(qint64 bytes) { return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB"); }

// "Dota 2, Portal 2 and 3 more".
QString names_of(const service::ProtonBuilds& builds, const std::vector<std::string>& keys) {
    // At most four names are spelled out, which keeps dialogs and rows short: six games give four
    // names and "and 2 more", four games give no tail.
    QStringList names;
    for (std::size_t i = 0; i < keys.size() && i < 4; ++i) names << text_of(builds.game_name(keys[i]));
    QString text = names.join(QStringLiteral(", "));
    if (keys.size() > 4) text += QStringLiteral(" and %1 more").arg(keys.size() - 4);
    return text;
}

// Stands in a row's description until the folder is measured. refresh_installed() searches for
// this exact text to put the size in its place, so both uses must share the constant.
const QString SIZE_PENDING = QStringLiteral("size …");

QString games_count(std::size_t n) { return n == 1 ? QStringLiteral("1 game") : QStringLiteral("%1 games").arg(n); }

// "1 game uses", "3 games use".
QString proton_card_games_use(std::size_t n) { return games_count(n) + (n == 1 ? QStringLiteral(" uses") : QStringLiteral(" use")); }

// " Steam and Heroic need to close for this." for the launchers a save must close; empty for none.
QString proton_card_closing_text(const std::vector<service::Launcher>& launchers) {
    // The text starts with a space because callers append it straight to a finished sentence, and
    // an empty result then leaves no gap.
    if (launchers.empty()) return {};
    QStringList names;
    for (const auto launcher : launchers) names << launcher_text(launcher);
    return QStringLiteral(" %1 %2 to close for this.").arg(names.join(QStringLiteral(" and ")), launchers.size() == 1 ? QStringLiteral("needs") : QStringLiteral("need"));
}

// "✓  Moved 3 games to X." and, for games that stayed, which and why.
QString proton_card_moved_text(const service::ProtonBuilds& builds, const service::MoveResult& moved, const QString& target) {
    QString text = QStringLiteral("✓  Moved %1 to %2.").arg(games_count(moved.games.size()), target);
    for (const auto& left : moved.not_moved) {
        text += QStringLiteral(" %1 stayed: %2").arg(text_of(builds.game_name(left.key)), text_of(left.why));
    }
    return text;
}

// Where the games of a build go back to when it is removed.
QString proton_card_default_text(const service::ProtonBuilds& builds, const std::vector<std::string>& keys) {
    // Collects each launcher once, however many of the games it has; the inner loop stops at its
    // first game. Games of Steam alone give "Steam's default", games of Steam and Heroic give
    // "their launchers' defaults".
    std::vector<service::Launcher> seen;
    for (const auto launcher : service::LAUNCHERS) {
        for (const auto& key : keys) {
            if (builds.launcher_of_game(key) == launcher) {
                seen.push_back(launcher);
                break;
            }
        }
    }
    if (seen.size() == 1) return launcher_text(seen.front()) + QStringLiteral("'s default");
    return QStringLiteral("their launchers' defaults");
}

}  // namespace

// From 1 GiB up the size has one decimal. Below that it is rounded up to whole MB, so a folder of
// one byte reads "1 MB" and 1572864 bytes (1.5 MB) read "2 MB".
QString size_text(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 30)) return QString::number(static_cast<double>(bytes) / (1 << 30), 'f', 1) + QStringLiteral(" GB");
    return QString::number((bytes + (1 << 20) - 1) >> 20) + QStringLiteral(" MB");
}

ProtonBuildsCard::ProtonBuildsCard(service::ProtonBuilds builds, Status status, QWidget* parent)
    : QWidget(parent), builds_(builds), status_(std::move(status)) {
    setObjectName(QStringLiteral("clear"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(16);

    actions_card_ = new kit::rows::Section(QStringLiteral("Proton builds"), kit::rows::SectionLook::card);
    for_combo_ = kit::widgets::combo();
    for_combo_->setObjectName(QStringLiteral("proton_for"));
    // The launcher travels as an int in the item's data, where chosen_launcher() reads it back.
    // With no launcher to install for, the list stays empty and set_busy() keeps the install
    // buttons off.
    for (const service::Launcher launcher : builds_.install_launchers()) {
        for_combo_->addItem(QStringLiteral("For ") + launcher_text(launcher), static_cast<int>(launcher));
    }
    // The release is looked up at the click and not stored in the button, because each load
    // replaces releases_.
    ge_btn_ = kit::widgets::button(QStringLiteral("Install latest GE-Proton"), QStringLiteral("secondary"), [this] {
        if (const Release* release = latest(Vendor::ge)) install(*release);
    });
    cachy_btn_ = kit::widgets::button(QStringLiteral("Install latest Proton-CachyOS"), QStringLiteral("secondary"), [this] {
        if (const Release* release = latest(Vendor::cachy)) install(*release);
    });
    latest_row_ = build_row(actions_card_, QStringLiteral("Install the newest build"),
                           QStringLiteral("Downloads it from its GitHub releases, checks it against its published checksum and "
                                          "unpacks it where the launcher looks for builds."),
                           in_a_row({for_combo_, ge_btn_, cachy_btn_}));
    kit::widgets::name_drop_down(for_combo_, QStringLiteral("Install for"));

    release_combo_ = kit::widgets::combo();
    release_combo_->setObjectName(QStringLiteral("proton_release"));
    release_combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    release_combo_->setMinimumContentsLength(34);
    older_btn_ = kit::widgets::button(QStringLiteral("Install"), QStringLiteral("secondary"), [this] {
        // currentIndex() is -1 while the list is empty, hence the check of both ends before
        // indexing releases_.
        const int index = release_combo_->currentIndex();
        if (index >= 0 && index < static_cast<int>(releases_.size())) install(releases_[static_cast<std::size_t>(index)]);
    });
    auto* refresh = kit::widgets::button(QStringLiteral("Refresh"), {}, [this] { load_releases(); });
    auto* other_row = build_row(actions_card_, QStringLiteral("Another release"), {}, in_a_row({release_combo_, older_btn_, refresh}));
    kit::widgets::name_drop_down(release_combo_, QStringLiteral("Release"));
    // The row's subtitle serves as the status line of the release list. It was created empty and
    // so hidden, which is why it is shown here.
    list_status_ = other_row->subtitle;
    list_status_->setText(QStringLiteral("The release lists have not been asked for yet."));
    list_status_->show();

    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setMinimumWidth(220);
    bar_->setAccessibleName(QStringLiteral("Download progress"));
    cancel_btn_ = kit::widgets::button(QStringLiteral("Cancel"), {}, [this] { cancel_install(); });
    // The description is a single space and not empty, so build_row() leaves the subtitle visible
    // for the progress text.
    progress_row_ = build_row(actions_card_, QStringLiteral("Installing"), QStringLiteral(" "), in_a_row({bar_, cancel_btn_}));
    actions_card_->set_row_visible(progress_row_, false);
    lay->addWidget(actions_card_);

    installed_card_ = new kit::rows::Section(QStringLiteral("Installed Proton builds"), kit::rows::SectionLook::card);
    lay->addWidget(installed_card_);
    // No releases are loaded yet, so this turns the install buttons off until releases_loaded()
    // calls it again.
    set_busy(false);
}

ProtonBuildsCard::~ProtonBuildsCard() {
    // A download still running is stopped; its thread cleans up after itself and the worker
    // deletes itself once the thread ends, so closing the window never waits for a server.
    if (install_worker_) {
        // The workers have the card as their parent, so they must be released here, before the
        // QWidget part of the card deletes its children.
        install_worker_->cancel();
        install_worker_->release_when_finished();
    }
    // The list request is not told to stop, unlike the download and the size count; it is only let
    // go.
    if (releases_worker_) releases_worker_->release_when_finished();
    if (size_worker_) {
        size_worker_->requestInterruption();
        size_worker_->release_when_finished();
    }
}

// Reading the builds and asking for releases wait until the card is first seen. Later shows change
// nothing, so coming back to the page starts no new request.
void ProtonBuildsCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_once_) return;
    shown_once_ = true;
    refresh_installed();
    // With the variable set to any text, even "0", only the kept list is read; unset or empty, the
    // network is asked.
    const char* quiet = std::getenv("KESTRUNE_NO_UPDATE_CHECK");
    load_releases(!(quiet && *quiet));
}

QPushButton* ProtonBuildsCard::latest_button(Vendor vendor) const { return vendor == Vendor::cachy ? cachy_btn_ : ge_btn_; }

// The thread has to be running: a worker that exists but has not been started, or has ended and
// waits for deletion, does not count.
bool ProtonBuildsCard::installing() const { return install_worker_ && install_worker_->isRunning(); }

// Needs a filled list. With no items the data converts to 0, which would pass for a launcher, so
// install() checks the count first.
service::Launcher ProtonBuildsCard::chosen_launcher() const {
    return static_cast<service::Launcher>(for_combo_->currentData().toInt());
}

// Works out every control anew from the launchers, releases_ and `busy`, so it has to be called
// again whenever one of them changes. A "latest" button also needs a release of its own vendor.
void ProtonBuildsCard::set_busy(bool busy) {
    const bool any_launcher = for_combo_->count() > 0;
    ge_btn_->setEnabled(!busy && any_launcher && latest(Vendor::ge));
    cachy_btn_->setEnabled(!busy && any_launcher && latest(Vendor::cachy));
    older_btn_->setEnabled(!busy && any_launcher && !releases_.empty());
    for_combo_->setEnabled(!busy);
    release_combo_->setEnabled(!busy && !releases_.empty());
}

// The result points into releases_ and is valid only until the next load replaces that list; null
// when the vendor has no release in it.
const Release* ProtonBuildsCard::latest(Vendor vendor) const {
    for (const auto& release : releases_) {
        if (release.vendor == vendor) return &release;  // newest first
    }
    return nullptr;
}

void ProtonBuildsCard::load_releases(bool network) {
    // A request still under way answers for this one too, so repeated clicks on Refresh start one
    // worker.
    if (releases_worker_) return;
    // Kept for releases_loaded(), which has to tell an empty kept list from an empty answer of the
    // network.
    asked_network_ = network;
    list_status_->setText(network ? QStringLiteral("Asking GitHub for the newest builds…") : QStringLiteral("Reading the kept release list…"));
    auto* worker = new workers::ProtonReleasesWorker(builds_.release_cache(), api_, network, this);
    releases_worker_ = worker;
    connect(worker, &workers::ProtonReleasesWorker::loaded, this, &ProtonBuildsCard::releases_loaded);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ProtonBuildsCard::releases_loaded() {
    if (!releases_worker_) return;
    const auto list = releases_worker_->result();
    releases_ = list.releases;
    // The entries are added in the order of releases_, since the Install button uses the position
    // in this list as the index there.
    release_combo_->clear();
    for (const auto& release : releases_) {
        // Only the first ten characters of the publication time are shown; substr() accepts a
        // shorter or empty text as well.
        QString text = text_of(release.name) + QStringLiteral(" · ") + text_of(release.published.substr(0, 10));
        if (builds_.is_installed_anywhere(release.name)) text += QStringLiteral(" · installed");
        release_combo_->addItem(text);
    }
    // The cases go from nothing to show towards a fresh list. An empty list is explained by
    // whether the network was asked and whether an error came back. A kept list with an error
    // means the request failed, and without one that the kept list was simply used.
    if (releases_.empty() && !asked_network_) {
        list_status_->setText(QStringLiteral("No release list is kept yet. Refresh asks GitHub."));
    } else if (releases_.empty()) {
        list_status_->setText(list.error.empty() ? QStringLiteral("No builds are published right now.")
                                                 : QStringLiteral("The release lists could not be fetched: ") + text_of(list.error));
    } else if (list.from_cache) {
        // The age is in seconds; a list without a fetch time counts as age 0.
        const double age = list.fetched_at ? static_cast<double>(std::time(nullptr)) - *list.fetched_at : 0;
        const QString when = text_of(online::proton_releases::age_text(age));
        list_status_->setText(list.error.empty()
                                  ? QStringLiteral("The list kept from %1. Refresh asks GitHub again.").arg(when)
                                  : QStringLiteral("Offline: the list kept from %1 is shown.").arg(when));
    } else {
        const Release* ge = latest(Vendor::ge);
        const Release* cachy = latest(Vendor::cachy);
        QStringList newest;
        if (ge) newest << text_of(ge->name);
        if (cachy) newest << text_of(cachy->name);
        list_status_->setText(QStringLiteral("Newest: ") + newest.join(QStringLiteral(" · ")));
    }
    // The list can arrive while a build is being installed, so the real state is passed; a plain
    // false would turn the install buttons on in the middle of it.
    set_busy(installing());
}

void ProtonBuildsCard::install(const Release& release) {
    if (installing()) return;
    // Has to come before chosen_launcher(), which gives no usable answer for an empty list.
    if (for_combo_->count() == 0) return;
    const service::Launcher launcher = chosen_launcher();
    const auto folder = builds_.install_folder(launcher);
    if (!folder) return;
    // Asks only about the chosen launcher, so a build that another launcher already has can still
    // be installed for this one.
    if (builds_.is_installed(release.name, launcher)) {
        dialogs::information(this, QStringLiteral("Already installed"),
                             QStringLiteral("%1 is installed for %2 already.").arg(text_of(release.name), launcher_text(launcher)));
        return;
    }
    // install_done() looks the build up by this launcher and not by the list, which can be changed
    // again once the card is no longer busy.
    install_launcher_ = launcher;
    auto* worker = new workers::ProtonInstallWorker(release, *folder, this);
    install_worker_ = worker;
    connect(worker, &workers::ProtonInstallWorker::progress, this, &ProtonBuildsCard::show_progress);
    connect(worker, &workers::ProtonInstallWorker::done, this, &ProtonBuildsCard::install_done);
    connect(worker, &workers::ProtonInstallWorker::failed, this, &ProtonBuildsCard::install_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    progress_row_->title->setText(QStringLiteral("Installing %1 for %2").arg(text_of(release.name), launcher_text(launcher)));
    progress_row_->subtitle->setText(QStringLiteral("Starting the download…"));
    // A range of 0 to 0 makes the bar show activity without a percentage, until show_progress()
    // learns the total size.
    bar_->setRange(0, 0);
    cancel_btn_->setEnabled(true);
    actions_card_->set_row_visible(progress_row_, true);
    // Passes true outright because the worker is not started yet and installing() would still say
    // no.
    set_busy(true);
    if (status_) status_(QStringLiteral("Installing %1…").arg(text_of(release.name)));
    // Started last, when its signals are connected and the row is set up, so no early report is
    // lost.
    worker->start();
}

// Only asks the worker to stop. The progress row stays, with its button off against a second
// click, until install_done() or install_failed() hides it.
void ProtonBuildsCard::cancel_install() {
    if (!installing()) return;
    install_worker_->cancel();
    cancel_btn_->setEnabled(false);
    progress_row_->subtitle->setText(QStringLiteral("Cancelling…"));
}

// Runs for each report of the worker and acts on two stages; other stage names leave the row as it
// is.
void ProtonBuildsCard::show_progress(qint64 received, qint64 total, int percent, const QString& stage) {
    if (stage == QLatin1String("downloading")) {
        // A server may not tell the size. With a total the text reads like "50.0 MB of 200.0 MB
        // (25%)"; without one only the received amount is shown and the bar runs without a
        // percentage.
        if (total > 0) {
            bar_->setRange(0, 100);
            bar_->setValue(percent);
            progress_row_->subtitle->setText(
                QStringLiteral("Downloading: %1 of %2 (%3%)").arg(megabytes(received), megabytes(total)).arg(percent));
        } else {
            bar_->setRange(0, 0);
            progress_row_->subtitle->setText(QStringLiteral("Downloading: %1").arg(megabytes(received)));
        }
    } else if (stage == QLatin1String("unpacking")) {
        // Unpacking reports no share done, so the bar goes back to plain activity. The text relies
        // on the worker naming this stage only after the checksum was compared.
        bar_->setRange(0, 0);
        progress_row_->subtitle->setText(QStringLiteral("Checksum matches. Unpacking…"));
    }
}

void ProtonBuildsCard::install_done(const QString& path) {
    actions_card_->set_row_visible(progress_row_, false);
    // Passes false and not installing(), since the thread can still be running for a moment when
    // its last signal arrives.
    set_busy(false);
    // The service is told of the change before the rows are read from it again.
    builds_.tools_changed();
    refresh_installed();
    // Marks the new build in the release list without loading it again. The check of the ending
    // keeps entries marked earlier from getting the word twice.
    for (int i = 0; i < release_combo_->count() && i < static_cast<int>(releases_.size()); ++i) {
        if (builds_.is_installed_anywhere(releases_[static_cast<std::size_t>(i)].name) && !release_combo_->itemText(i).endsWith(QStringLiteral("installed"))) {
            release_combo_->setItemText(i, release_combo_->itemText(i) + QStringLiteral(" · installed"));
        }
    }
    // The last part of the path is the folder name the service looks the build up by:
    // "/tools/Build-1" gives "Build-1". When the lookup finds nothing, the folder name itself is
    // shown and no move is offered.
    const std::string folder = std::filesystem::path(path.toStdString()).filename().string();
    const auto found = builds_.find(folder, install_launcher_);
    const QString name = found ? text_of(found->display) : text_of(folder);
    const QString seen = install_launcher_ == service::Launcher::steam ? QStringLiteral(" Steam lists it after its next start.")
                                                                        : QString();
    if (status_) status_(QStringLiteral("✓  Installed %1 for %2.").arg(name, launcher_text(install_launcher_)) + seen);
    Q_EMIT builds_changed();
    // Comes last because it asks a question: by then the rows, the status line and the listeners
    // already know of the new build.
    if (found) offer_move(found->name, install_launcher_);
}

void ProtonBuildsCard::install_failed(const QString& message) {
    actions_card_->set_row_visible(progress_row_, false);
    set_busy(false);
    // A cancelled install arrives here as well and is told apart only by this word in the message,
    // so the worker's wording must keep it. It gets a status line instead of an error dialog.
    if (message.contains(QStringLiteral("cancelled"))) {
        if (status_) status_(QStringLiteral("Installation cancelled; nothing was left behind."));
        return;
    }
    dialogs::critical(this, QStringLiteral("Could not install"), QStringLiteral("The Proton build could not be installed:\n\n") + message);
}

// "Update": the games on older builds of the same vendor may follow to the new one at once.
void ProtonBuildsCard::offer_move(const std::string& build, service::Launcher launcher) {
    const auto older = builds_.games_on_older(build, launcher);
    if (older.empty()) return;
    // Worked out before the question, so that the text can name the launchers that will have to
    // close.
    const auto closing = builds_.must_close_for(older);
    // The four texts go into one arg() call, which fills the places in a single pass; a game name
    // that contains "%1" is therefore left as it is.
    const QString text = QStringLiteral("%1 an older build of the same maker: %2.\n\nMove them to %3 now?%4 Each game can "
                                        "still be set back on its own page.")
                             .arg(proton_card_games_use(older.size()), names_of(builds_, older), text_of(build), proton_card_closing_text(closing));
    if (!dialogs::ask(this, QMessageBox::Question, QStringLiteral("Move games to %1?").arg(text_of(build)), text,
                      QStringLiteral("Move %1").arg(games_count(older.size())), QStringLiteral("Not now"))) {
        return;
    }
    // Nothing has been written so far, so leaving here keeps every game on its old build.
    if (!desktop::ensure_closed(this, closing, builds_.launcher_homes().steam_root)) return;
    try {
        // Some games may stay where they are; proton_card_moved_text() lists those with the
        // reason.
        const auto moved = builds_.move_games(older, build);
        refresh_installed();
        Q_EMIT builds_changed();
        if (status_) status_(proton_card_moved_text(builds_, moved, text_of(build)));
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not move the games"),
                          QStringLiteral("The launcher's settings could not be written:\n\n") + text_of(error.what()));
    }
}

void ProtonBuildsCard::move_games_of(const service::InstalledBuild& build) {
    // The builds the same launcher runs; each game is set through its own launcher's files.
    std::vector<service::InstalledBuild> targets;
    for (auto& other : builds_.installed(build.launcher)) {
        // Both the name and the path must differ, so neither the build itself nor another entry
        // for the same folder is offered as a target.
        if (other.name != build.name && other.path != build.path) targets.push_back(std::move(other));
    }
    std::vector<dialogs::Entry> entries;
    for (const auto& target : targets) {
        // Entries are made in the order of `targets`, because the picked position is used as an
        // index there.
        entries.push_back({text_of(target.display), {vendor_name(target.vendor) + QStringLiteral(" · ") + source_text(target)}, true, {}});
    }
    const auto closing = builds_.must_close_for(build.games);
    const auto picked = dialogs::pick(this, QStringLiteral("Move games from %1").arg(text_of(build.display)),
                                      QStringLiteral("%1 %2: %3. Which build should they use instead?%4")
                                          .arg(proton_card_games_use(build.games.size()), text_of(build.display), names_of(builds_, build.games),
                                               proton_card_closing_text(closing)),
                                      entries, QStringLiteral("Move"));
    // No choice ends the move without a change; the range check guards the indexing below.
    if (!picked || *picked < 0 || *picked >= static_cast<int>(targets.size())) return;
    const auto& target = targets[static_cast<std::size_t>(*picked)];
    if (!desktop::ensure_closed(this, closing, builds_.launcher_homes().steam_root)) return;
    try {
        const auto moved = builds_.move_games(build.games, target.name);
        if (status_) status_(proton_card_moved_text(builds_, moved, text_of(target.display)));
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not move the games"),
                          QStringLiteral("The launcher's settings could not be written:\n\n") + text_of(error.what()));
    }
    // Runs after a failed move too, so the rows show what the service reads now. It stands after
    // the last use of `build`, which refers to the copy held by a button's handler in a row that
    // is cleared here.
    refresh_installed();
    Q_EMIT builds_changed();
}

void ProtonBuildsCard::remove_build(const service::InstalledBuild& build) {
    const QString name = text_of(build.display);
    // Every launcher's games count: Heroic and Lutris also run the builds in Steam's folder.
    const auto users = builds_.users(build);
    // Decides the wording of the question, whether launchers have to close, and what is passed to
    // remove().
    const bool used = !users.empty();
    auto closing = builds_.must_close_for(users);
    const QString text = used ? QStringLiteral("%1 is still used by %2: %3.\n\nSend them back to %4 and remove %1?%5")
                                    .arg(name, games_count(users.size()), names_of(builds_, users), proton_card_default_text(builds_, users),
                                         proton_card_closing_text(closing))
                              : QStringLiteral("Its folder %1 will be deleted.").arg(text_of(build.path ? build.path->string() : ""));
    if (!dialogs::ask(this, QMessageBox::Warning, QStringLiteral("Remove %1?").arg(name), text, QStringLiteral("Remove"),
                      QStringLiteral("Cancel"))) {
        return;
    }
    // Launchers are closed only when games have to be sent back to a default; a build that no game
    // uses is removed without that.
    if (used && !desktop::ensure_closed(this, closing, builds_.launcher_homes().steam_root)) return;
    try {
        builds_.remove(build.name, build.launcher, used);
        if (status_) status_(QStringLiteral("✓  Removed %1.").arg(name));
    } catch (const std::exception& error) {
        dialogs::critical(this, QStringLiteral("Could not remove"), QStringLiteral("%1 could not be removed:\n\n").arg(name) + text_of(error.what()));
    }
    // Reached after an error as well, so the list again follows what the service finds. `build`
    // must not be used from here on, as the rows and their buttons are replaced.
    refresh_installed();
    Q_EMIT builds_changed();
}

// Builds all rows anew from the service. The rows appear at once with a placeholder for the size,
// and the worker started at the end replaces it folder by folder, so a large build does not hold
// up the window.
void ProtonBuildsCard::refresh_installed() {
    installed_card_->clear_rows();
    std::vector<fs::path> to_size;
    const auto builds = builds_.installed();
    if (builds.empty()) {
        build_row(installed_card_, QStringLiteral("No Proton builds found"),
                 QStringLiteral("Install one above, or install Proton from Steam's library."));
        return;
    }
    for (const auto& build : builds) {
        QStringList facts = {vendor_name(build.vendor), launcher_text(build.launcher), source_text(build)};
        // The size comes from a worker; a placeholder holds its place until then.
        if (build.path && build.source != "valve") {
            facts << SIZE_PENDING;
            // Two launchers can list the same folder. It is measured once, and the handler below
            // fills each row that shows it.
            if (std::find(to_size.begin(), to_size.end(), *build.path) == to_size.end()) to_size.push_back(*build.path);
        }
        QString description = facts.join(QStringLiteral(" · "));
        if (build.path) description += QStringLiteral("\n") + text_of(build.path->string());
        if (!build.games.empty()) description += QStringLiteral("\nUsed by %1: %2").arg(games_count(build.games.size()), names_of(builds_, build.games));

        QList<QWidget*> controls;
        if (!build.games.empty()) {
            QStringList keys;
            // The handler of the button keeps its own copies of the keys and the label, since
            // `builds` is gone when this method returns.
            for (const auto& key : build.games) keys << text_of(key);
            const QString label = text_of(build.display);
            auto* show = kit::widgets::button(QStringLiteral("Show %1").arg(games_count(build.games.size())), {},
                                              [this, keys, label] { Q_EMIT games_requested(keys, label); });
            show->setObjectName(QStringLiteral("proton_show_games"));
            controls << show;
        }
        if (!build.games.empty()) {
            // Captures the whole build by value, for it outlives the loop and the list it came
            // from.
            auto* move = kit::widgets::button(QStringLiteral("Move…"), {}, [this, build] { move_games_of(build); });
            move->setObjectName(QStringLiteral("proton_move"));
            move->setAccessibleName(QStringLiteral("Move the games of ") + text_of(build.display));
            controls << move;
        }
        // Separate from the checks for games: a build without games can still be removable, and
        // one with games may not be.
        if (build.removable()) {
            auto* remove = kit::widgets::button(QStringLiteral("Remove"), QStringLiteral("secondary"), [this, build] { remove_build(build); });
            remove->setObjectName(QStringLiteral("proton_remove"));
            remove->setAccessibleName(QStringLiteral("Remove ") + text_of(build.display));
            controls << remove;
        }
        // Stays null when the build has no button, so the row gets no empty box.
        QWidget* control = nullptr;
        if (!controls.isEmpty()) {
            control = new QWidget;
            control->setObjectName(QStringLiteral("clear"));
            auto* lay = new QHBoxLayout(control);
            lay->setContentsMargins(0, 0, 0, 0);
            lay->setSpacing(8);
            for (QWidget* widget : controls) lay->addWidget(widget);
        }
        auto* row = build_row(installed_card_, text_of(build.display), description, control);
        row->setProperty("build", text_of(build.name));
        row->setProperty("launcher", launcher_text(build.launcher));
        // The size handler finds its rows by this text, so the worker has to report a folder in
        // the same spelling.
        if (build.path) row->setProperty("folder", text_of(build.path->string()));
    }
    if (to_size.empty()) return;
    // An earlier worker was measuring for rows that are gone now. Besides being interrupted it is
    // cut off from the card, so a late result cannot reach the new rows; its own deletion when it
    // finishes is a separate connection and stays.
    if (size_worker_) {
        size_worker_->requestInterruption();
        disconnect(size_worker_, nullptr, this, nullptr);
    }
    auto* worker = new workers::FolderSizeWorker(std::move(to_size), this);
    size_worker_ = worker;
    connect(worker, &workers::FolderSizeWorker::sized, this, [this](const QString& folder, qint64 bytes) {
        for (auto* row : installed_card_->findChildren<kit::rows::Row*>()) {
            if (row->property("folder").toString() != folder) continue;
            // Only the placeholder is replaced; the vendor, the path and the games around it stay
            // as they were.
            row->subtitle->setText(row->subtitle->text().replace(SIZE_PENDING, size_text(static_cast<std::uint64_t>(bytes))));
        }
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

}  // namespace kestrune::ui::pages
