/*
 * Builds the settings page as a scrolling column of cards and keeps its changing texts current.
 * The constructor creates the fixed widgets once and ends in refresh(), which fills in the profile
 * count and the tool rows; later calls to refresh() redo just those two parts. The profile and
 * update buttons do no work here: they emit signals and leave the job to whoever is connected, and
 * an update result comes back through set_update_text(). The automatic check box, by contrast,
 * writes straight to the preferences.
 */
#include "kestrune/ui/pages/settings_page.h"

#include "kestrune/base/error.h"
#include "kestrune/base/version.h"
#include "kestrune/online/updates.h"
#include "kestrune/system/system_check.h"
#include "kestrune/ui/desktop.h"
#include "kestrune/ui/dialogs.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/words.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

namespace kestrune::ui::pages {

namespace {

const QString VERSION_TEXT = QString::fromLatin1(kestrune::VERSION);
// The licence of the whole program, as the LICENSE file and the packages name it.
const QString LICENCE_TEXT = QStringLiteral("GPL-3.0-or-later: free software you may share and change");

// The update site's host, as the update texts name it.
QString update_host() { return QUrl(QString::fromStdString(online::updates::BASE_URL)).host(); }

// The constructor and set_update_text() both end the update row with this sentence, so it stays in
// place whichever result is shown before it.
QString check_sentence() {
    return QStringLiteral("Checks %1 once a day; nothing is installed without asking.").arg(update_host());
}

// Only a missing value reads "Not found"; a folder that is set is shown as it stands, without
// looking on the disk.
QString folder_text(const std::optional<std::filesystem::path>& folder) {
    return folder ? QString::fromStdString(folder->string()) : QStringLiteral("Not found");
}

using kit::rows::card_row;
using kit::widgets::side_by_side;

// The colour is written into the style sheet when the label is made, so an existing mark keeps it
// until build_tools() creates a new one.
QLabel* installed_mark() {
    auto* mark = kit::widgets::label(QStringLiteral("✓ Installed"));
    mark->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(kit::theme::P(u"success")));
    return mark;
}

}  // namespace

// The parameters are moved from in the initialiser list, so the body must use system_ and status_,
// not system and status.
SettingsPage::SettingsPage(service::SystemView system, Status status, QWidget* parent)
    : QWidget(parent), system_(std::move(system)), status_(std::move(status)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const auto page = kit::widgets::page_scroller(980);
    outer->addWidget(page.area);
    page.lay->addWidget(kit::widgets::label(QStringLiteral("Settings"), QStringLiteral("h1")));

    auto* profiles = new kit::rows::Section(QStringLiteral("Game profiles"), kit::rows::SectionLook::card);
    sync_btn_ = kit::widgets::button(QStringLiteral("Update"), QStringLiteral("secondary"), [this] { Q_EMIT sync_requested(); });
    profiles_row_ = card_row(profiles, QStringLiteral("Community game profiles"), {}, sync_btn_);
    page.lay->addWidget(profiles);

    auto* updates_card = new kit::rows::Section(QStringLiteral("Updates"), kit::rows::SectionLook::card);
    auto_check_ = new QCheckBox(QStringLiteral("Automatically"));
    auto_check_->setCursor(Qt::PointingHandCursor);
    // Set before the signal is connected: otherwise loading a stored "on" would count as a toggle
    // and be saved straight back.
    auto_check_->setChecked(system_.preferences().update_checks());
    connect(auto_check_, &QCheckBox::toggled, this, &SettingsPage::store_update_checks);
    auto* check_now = kit::widgets::button(QStringLiteral("Check now"), QStringLiteral("secondary"),
                                      [this] { Q_EMIT update_check_requested(); });
    update_row_ = card_row(updates_card, QStringLiteral("Check for a newer version"),
                           QStringLiteral("You have version %1. ").arg(VERSION_TEXT) + check_sentence(),
                           side_by_side({auto_check_, check_now}));
    page.lay->addWidget(updates_card);

    tools_card_ = new kit::rows::Section(QStringLiteral("Optional tools"), kit::rows::SectionLook::card);
    // The card takes its place in the column while still empty; refresh() at the end of the
    // constructor adds its rows.
    page.lay->addWidget(tools_card_);

    about_card_ = new kit::rows::Section(QStringLiteral("About"), kit::rows::SectionLook::card);
    const auto machine = system_.machine();
    // A name before :: is looked up among namespaces and types only, so this reaches the namespace
    // although a parameter is also called system.
    const auto summary = system::system_check::system_summary();
    const auto& homes = system_.launcher_homes();
    // These values are read once, here; refresh() does not touch them, so a launcher folder that
    // changes later is not picked up by this card.
    const std::pair<QString, QString> about[] = {
        {QStringLiteral("Kestrune"), QStringLiteral("Version ") + VERSION_TEXT},
        {QStringLiteral("Licence"), LICENCE_TEXT},
        {QStringLiteral("Graphics card"), QString::fromStdString(machine->gpu.name)},
        {QStringLiteral("System"),
         QString::fromStdString(summary.os) + QStringLiteral(" · kernel ") + QString::fromStdString(summary.kernel)},
        {QStringLiteral("Steam"), folder_text(homes.steam_root)},
        {QStringLiteral("Heroic"), folder_text(homes.heroic_root)},
        {QStringLiteral("Lutris"),
         folder_text(homes.lutris ? std::optional(homes.lutris->data_dir) : std::nullopt)},
        {QStringLiteral("Data folder"), QString::fromStdString(system_.data_dir().string())},
    };
    for (const auto& [title, value] : about) {
        auto* text = kit::widgets::label(value, QStringLiteral("muted"), true);
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Lets the user select and copy a value such as a folder path.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        kit::rows::Row* row = card_row(about_card_, title, {}, text);
        // A wrapped label asks for little width, so a folder would wrap after every few
        // letters; here the short title keeps its size and the value takes the rest.
        if (auto* lay = qobject_cast<QBoxLayout*>(row->layout())) {
            lay->setStretch(0, 0);
            lay->setStretchFactor(text, 1);
        }
    }
    page.lay->addWidget(about_card_);
    // The stretch takes up spare height, so the cards stay together at the top of a tall window.
    page.lay->addStretch(1);

    // Must come after the cards are built, because it uses profiles_row_ and tools_card_.
    refresh();
}

// Puts a card directly above About, so several cards keep the order of the calls: with About at
// index 4, the first card takes 4 and moves About to 5, and the next takes 5. Without a box layout
// around About nothing is inserted and the card's parent is left as it was.
void SettingsPage::insert_card(QWidget* card) {
    auto* lay = qobject_cast<QBoxLayout*>(about_card_->parentWidget()->layout());
    if (!lay) return;
    lay->insertWidget(lay->indexOf(about_card_), card);
}

// Replaces the whole subtitle, including the "You have version" sentence from the constructor, so
// a text that should still name the version has to bring it along.
void SettingsPage::set_update_text(const QString& text) {
    update_row_->subtitle->setText(text + QLatin1Char(' ') + check_sentence());
    update_row_->subtitle->show();
}

void SettingsPage::refresh() {
    profiles_row_->subtitle->setText(
        QStringLiteral("%1 games have a profile. Profiles come from the community repository on GitHub and power the "
                       "✦ Optimize button.")
            .arg(system_.profile_count()));
    profiles_row_->subtitle->show();
    build_tools();
}

// Rebuilds the rows from the current machine data instead of updating them, so a tool that has
// become installed swaps its button for the mark.
void SettingsPage::build_tools() {
    tools_card_->clear_rows();
    const auto machine = system_.machine();
    for (const auto& tool : system::system_check::tool_list(machine->tools, machine->gpu.vendor)) {
        QWidget* control = nullptr;
        if (tool.installed) {
            control = installed_mark();
        } else {
            // Copied into the click handler by value, because the tool it comes from is gone once
            // the loop ends, long before a click.
            const QString page = QString::fromStdString(tool.url);
            control = kit::widgets::button(QStringLiteral("Get it  ↗"), QStringLiteral("secondary"),
                                      [page] { desktop::open_url(page); });
        }
        // The window's one name for GameMode, as its game rows and the graphics page use it.
        const QString name = tool.id == "gamemode" ? QString::fromLatin1(words::GAMEMODE) : QString::fromStdString(tool.name);
        // A tool partly installed says what of it is missing, not what it would do.
        const auto gap = tool.installed ? machine->tool_gaps.end() : machine->tool_gaps.find(tool.id);
        // An installed tool is given end() without a lookup, so it shows its purpose; a tool not
        // installed shows its entry in tool_gaps, or its purpose too when it has none.
        const std::string& text = gap != machine->tool_gaps.end() ? gap->second : tool.why;
        card_row(tools_card_, name, QString::fromStdString(text), control);
    }
    auto* again = kit::widgets::button(QStringLiteral("Check again"), {}, [this] { check_tools_again(); });
    tools_card_->rows_lay->addWidget(again, 0, Qt::AlignLeft);
}

// The refresh has to come first, since build_tools() reads the machine data again to draw the
// rows.
void SettingsPage::check_tools_again() {
    system_.refresh_tools();
    build_tools();
    if (status_) status_(QStringLiteral("Checked your tools again. Restart the app to unlock newly installed ones everywhere."));
}

// Runs after the box has already changed, so a failed save must turn it back: ticking it gives on
// = true, and if saving throws, it returns to unticked and the reason is shown.
void SettingsPage::store_update_checks(bool on) {
    try {
        system_.preferences().set_update_checks(on);
    } catch (const Error& error) {
        // Without the blocker, turning the box back would emit toggled and call this method again,
        // trying a second save right after the failed one.
        const QSignalBlocker blocker(auto_check_);
        auto_check_->setChecked(!on);
        dialogs::critical(this, QStringLiteral("Could not save"),
                          QStringLiteral("The setting could not be saved:\n\n") + QString::fromStdString(error.what()));
    }
}

}  // namespace kestrune::ui::pages
