// The "More settings" list under Expert: every option of the database that fits the game and
// the graphics card, by category, with the row above that already controls it, and a search.

#include "kestrune/ui/pages/game_page.h"

#include "kestrune/launch/options.h"
#include "kestrune/ui/kit/rows.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace kestrune::ui::pages {

using game::qs;

namespace {

bool game_switched_on(const launch::GameState& state, const std::string& id) {
    return std::find(state.options.begin(), state.options.end(), id) != state.options.end();
}

// A letter is raised only when it follows something that is neither letter nor digit, or starts
// the text: "frame-rate LIMIT" becomes "Frame-Rate Limit".
QString game_title_case(const QString& word) {
    QString out = word.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        // A digit also ends the start of a word, so "3d tools" becomes "3d Tools" and not "3D
        // Tools".
        start = !c.isLetterOrNumber();
    }
    return out;
}

// Categories without a label of their own still get a readable heading, made from their id.
QString game_category_heading(const std::string& category) {
    const auto known = launch::CATEGORY_LABELS.find(category);
    return known != launch::CATEGORY_LABELS.end() ? qs(known->second) : game_title_case(qs(category));
}

// The description, and the Proton builds the option needs when Valve's will not do.
QString game_option_description(const launch::OptionDef& def) {
    QString text = qs(def.description);
    const auto& builds = def.compatible_proton;
    // Nothing is added when the option names no builds or when Valve's is among them. For GE and
    // Cachy alone the text ends in "Needs GE-Proton or Proton-CachyOS."
    if (!builds || std::find(builds->begin(), builds->end(), proton::Vendor::valve) != builds->end()) {
        return text;
    }
    QStringList names;
    for (const proton::Vendor build : *builds) {
        names << (build == proton::Vendor::ge      ? QStringLiteral("GE-Proton")
                  : build == proton::Vendor::cachy ? QStringLiteral("Proton-CachyOS")
                                                   : qs(proton::vendor_text(build)));
    }
    return text + QStringLiteral("  Needs ") + names.join(QStringLiteral(" or ")) + u'.';
}

// The text is lower-cased because filter_options lower-cases what the user types and then looks
// for a plain substring. Variables go in as NAME=value, so an option can be found by either half
// or by the whole assignment.
QString game_search_text(const QString& label, const QString& description, const launch::OptionDef& def) {
    QStringList parts{label, description, qs(def.id)};
    for (const auto& [name, value] : def.env) parts << qs(name) + u'=' + qs(value);
    parts << qs(def.game_args) << qs(def.command_prefix);
    return parts.join(u' ').toLower();
}

}  // namespace

void GamePage::rebuild_expert(const std::vector<std::string>& recommended) {
    // takeAt hands the layout item over, so it is deleted here, while its widget is a separate
    // object. The widget is hidden and detached at once but deleted later, from the event loop, so
    // a row is not destroyed while one of its own signals is still being handled.
    while (QLayoutItem* item = option_lay_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The entries point to the rows and headings just removed, so both lists are emptied before
    // anything can filter them again.
    option_rows_.clear();
    headings_.clear();

    const launch::OptionDb& defs = editor_->options();
    std::vector<std::string> categories(launch::CATEGORY_ORDER.begin(), launch::CATEGORY_ORDER.end());
    std::map<std::string, std::vector<std::string>> by_category;
    for (const auto& id : picked_options()) {
        const std::string& category = defs.find(id)->category;
        // Categories outside the fixed order are appended as they are met, so their options are
        // still listed, after the known ones.
        if (std::find(categories.begin(), categories.end(), category) == categories.end()) categories.push_back(category);
        by_category[category].push_back(id);
    }
    const auto owners = option_owners();
    for (const auto& category : categories) {
        auto& ids = by_category[category];
        if (ids.empty()) continue;
        auto* heading = widgets::label(game_category_heading(category), QStringLiteral("h2"));
        heading->setContentsMargins(0, 14, 0, 2);
        option_lay_->addWidget(heading);
        headings_.push_back({heading, category});
        // Sorted by the label the user sees, ignoring case; options with equal labels keep their
        // database order because the sort is stable.
        std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
            return qs(game::option_label(defs, a)).compare(qs(game::option_label(defs, b)), Qt::CaseInsensitive) < 0;
        });
        for (const auto& id : ids) {
            add_option_row(id, std::find(recommended.begin(), recommended.end(), id) != recommended.end(), owners);
            // add_option_row leaves the category empty, so it is filled in here. The filter below
            // needs it to decide which headings to show, and running it last also applies a search
            // already typed to the new rows.
            option_rows_[id].category = category;
        }
    }
    filter_options(search_->text());
}

// Database order; an option switched on for the game stays listed so it can be switched off.
std::vector<std::string> GamePage::picked_options() const {
    std::vector<std::string> out;
    for (const launch::OptionDef& def : editor_->options().all()) {
        // Being switched on outweighs both the obsolete mark and the fit with the game. The
        // graphics card check below applies either way.
        const bool on = game_switched_on(state_, def.id);
        if (def.obsolete && !on) continue;
        if (!on && !editor_->fits_game(def.id)) continue;
        if (!launch::gpu_compatible(def, machine_->gpu)) continue;
        out.push_back(def.id);
    }
    return out;
}

std::map<std::string, QString> GamePage::option_owners() const {
    std::map<std::string, QString> owners;
    // Matches each row above with the simple group of the same id and records the row's title for
    // every option in that group. The latency options are entered last, so the latency row's title
    // wins for those three.
    for (const auto& [group, row] : groups_) {
        for (const auto& simple : editor_->simple_groups()) {
            if (simple.id != group) continue;
            for (const auto& id : simple.options) owners[id] = row->title->text();
        }
    }
    for (const char* id : {"anti_lag", "anti_lag_native", "vulkan_reflex"}) owners[id] = latency_row_->title->text();
    return owners;
}

void GamePage::add_option_row(const std::string& id, bool recommended, const std::map<std::string, QString>& owners) {
    // The id must exist in the database, as the result of find is dereferenced unchecked.
    // rebuild_expert passes only ids that picked_options took from it.
    const launch::OptionDef& def = *editor_->options().find(id);
    const QString label = qs(game::option_label(editor_->options(), id));
    // The title is shown as rich text for the sake of the coloured mark, so the label is escaped
    // first; a "<" in it would otherwise be read as markup. The description is set to plain text
    // instead.
    QString title = label.toHtmlEscaped();
    if (recommended) {
        title += QStringLiteral("  <span style='color:%1; font-size:11px;'>✦ Recommended</span>").arg(theme::P(u"accent"));
    }
    const QString description = game_option_description(def);
    auto* row = new rows::Row(title, {}, description, rows::RowKind::toggle, rows::RowLook::card);
    row->title->setTextFormat(Qt::RichText);
    row->subtitle->setTextFormat(Qt::PlainText);
    row->setProperty("option", qs(id));

    const auto owned = owners.find(id);
    const QString owner = owned == owners.end() ? QString() : owned->second;
    QString note = qs(editor_->why_not(id));
    if (!owner.isEmpty()) {
        note += (note.isEmpty() ? QString() : QStringLiteral("  ")) + QStringLiteral("Same as “%1” above.").arg(owner);
    }
    row->set_note(note);
    // The id is captured by copy because the handler runs long after this call's reference has
    // gone.
    connect(row->toggle(), &widgets::ToggleSwitch::toggled, this, [this, id](bool on) { on_option(id, on); });
    option_lay_->addWidget(row);
    option_rows_[id] = {row, owner, game_search_text(label, description, def), {}};
}

void GamePage::filter_options(const QString& text) {
    const QString wanted = text.trimmed().toLower();
    std::set<std::string> shown_categories;
    for (auto& [id, entry] : option_rows_) {
        // Without a search, options that a row above controls are hidden to avoid showing them
        // twice. A search looks through them too, and their note names that row.
        const bool visible = wanted.isEmpty() ? entry.owner.isEmpty() : entry.search.contains(wanted);
        entry.row->setVisible(visible);
        if (wanted.isEmpty() && entry.owner.isEmpty()) shown_categories.insert(entry.category);
    }
    // During a search no category is collected, so all headings disappear and the matches form one
    // list. Without one, a heading shows only if at least one of its options has no row above.
    for (const Heading& heading : headings_) heading.label->setVisible(shown_categories.count(heading.category) > 0);
}

}  // namespace kestrune::ui::pages
