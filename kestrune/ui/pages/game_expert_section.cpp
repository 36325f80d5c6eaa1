// The game page's "Expert" expander: the "More settings" list with the row above that already
// controls an option and a search, the extra launch arguments, and the launch command card.

#include "kestrune/ui/pages/game_expert_section.h"

#include "kestrune/launch/options.h"
#include "kestrune/launch/shell_check.h"
#include "kestrune/ui/kit/theme.h"
#include "kestrune/ui/kit/widgets.h"
#include "kestrune/ui/pages/game_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kestrune::ui::pages {

using game::qs;
using launch::GameState;
using kit::rows::Section;
using kit::widgets::button;
using kit::widgets::label;

namespace {

// Visibility doubles as the verdict: an empty problem hides the label and any other text shows it.
// extras_readable() asks only whether the two labels are hidden, so a problem label changed
// without this helper could make it report the wrong answer.
void show_problem(QLabel* label, const std::string& problem) {
    label->setText(QString::fromStdString(problem));
    label->setVisible(!problem.empty());
}

// Each character that is neither a letter nor a digit starts a new word, so "frame_rate caps"
// becomes "Frame_Rate Caps". A digit uses up the start of its word: "2x mode" becomes "2x Mode",
// with the x left small.
QString expert_title_case(const QString& word) {
    QString out = word.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        start = !c.isLetterOrNumber();
    }
    return out;
}

// A category missing from CATEGORY_LABELS still gets a readable heading, made from its own key, so
// a new category in the option database needs no change here.
QString expert_category_heading(const std::string& category) {
    const auto known = launch::CATEGORY_LABELS.find(category);
    return known != launch::CATEGORY_LABELS.end() ? qs(known->second) : expert_title_case(qs(category));
}

// The description, and the Proton builds the option needs when Valve's will not do.
QString expert_option_description(const launch::OptionDef& def) {
    QString text = qs(def.description);
    const auto& builds = def.compatible_proton;
    // No list means no restriction, and a list that includes valve needs no remark either.
    // Otherwise the builds are named: ge and cachy together add "  Needs GE-Proton or
    // Proton-CachyOS." to the description.
    if (!builds || std::find(builds->begin(), builds->end(), launch::proton::Vendor::valve) != builds->end()) {
        return text;
    }
    QStringList names;
    for (const launch::proton::Vendor build : *builds) {
        names << (build == launch::proton::Vendor::ge      ? QStringLiteral("GE-Proton")
                  : build == launch::proton::Vendor::cachy ? QStringLiteral("Proton-CachyOS")
                                                   : qs(launch::proton::vendor_text(build)));
    }
    return text + QStringLiteral("  Needs ") + names.join(QStringLiteral(" or ")) + u'.';
}

// Everything a search can hit is joined into one string and lowered once, when the row is made.
// filter_options() lowers the query the same way, and the two must stay alike or capitals would
// stop matching. Variables are joined as name=value, so a query may include the equals sign and
// the value.
QString expert_search_text(const QString& label, const QString& description, const launch::OptionDef& def) {
    QStringList parts{label, description, qs(def.id)};
    for (const auto& [name, value] : def.env) parts << qs(name) + u'=' + qs(value);
    parts << qs(def.game_args) << qs(def.command_prefix);
    return parts.join(u' ').toLower();
}

}  // namespace

GameExpertSection::GameExpertSection(std::shared_ptr<const service::Machine> machine, Change change, Status say, QWidget* parent)
    : Expander(QStringLiteral("Expert"), QStringLiteral("more settings, extra launch arguments, launch command"), parent),
      machine_(std::move(machine)),
      change_(std::move(change)),
      say_(std::move(say)) {
    // The builders create every widget that the other methods reach through member pointers. What
    // they leave behind is still blank: the note over the extra arguments waits for
    // show_launcher(), the option list for rebuild(), and the switches and text fields for sync().
    body_lay->addWidget(build_option_card());
    body_lay->addWidget(build_extras_card());
    body_lay->addWidget(build_command_card());
}

QWidget* GameExpertSection::build_option_card() {
    auto* card = new Section(QStringLiteral("More settings"), kit::rows::SectionLook::card);
    QVBoxLayout* lay = card->rows_lay;
    lay->addSpacing(8);
    lay->addWidget(label(QStringLiteral("Settings that have their own row above aren't repeated here, but searching finds "
                                        "them too."),
                         QStringLiteral("dim"), true));
    lay->addSpacing(6);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search every setting — name, or a variable like PROTON_MLFG_UPGRADE…"));
    // textChanged also fires when code sets the text, so clearing the field from code would filter
    // the list again. The extra argument fields use textEdited instead, because there only typing
    // may change the settings.
    connect(search_, &QLineEdit::textChanged, this, &GameExpertSection::filter_options);
    lay->addWidget(search_);
    lay->addSpacing(4);
    // The rows get a widget and layout of their own, so rebuild() can empty that layout completely
    // without removing the hint and the search field above it.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("clear"));
    option_lay_ = new QVBoxLayout(list);
    option_lay_->setContentsMargins(0, 0, 0, 0);
    option_lay_->setSpacing(0);
    lay->addWidget(list);
    return card;
}

QWidget* GameExpertSection::build_extras_card() {
    auto* card = new Section(QStringLiteral("Extra launch arguments"), kit::rows::SectionLook::card);
    QVBoxLayout* lay = card->rows_lay;
    lay->addSpacing(8);
    extras_note_ = label({}, QStringLiteral("dim"), true);
    lay->addWidget(extras_note_);
    lay->addSpacing(6);
    pre_edit_ = new QLineEdit;
    pre_edit_->setPlaceholderText(QStringLiteral("Before the game, e.g. MY_VAR=1"));
    lay->addWidget(pre_edit_);
    pre_problem_ = label({}, QStringLiteral("arowNote"), true);
    // Hidden explicitly, since a child that was never hidden by hand appears together with its
    // parent. An empty label would then take up room, and extras_readable() would report a problem
    // before anything was typed.
    pre_problem_->setVisible(false);
    lay->addWidget(pre_problem_);
    lay->addSpacing(6);
    post_edit_ = new QLineEdit;
    post_edit_->setPlaceholderText(QStringLiteral("Game arguments, e.g. -dx11 --launcher-skip"));
    lay->addWidget(post_edit_);
    post_problem_ = label({}, QStringLiteral("arowNote"), true);
    post_problem_->setVisible(false);
    lay->addWidget(post_problem_);
    lay->addSpacing(10);
    // Only what the user types counts; text the page sets itself is not an edit.
    connect(pre_edit_, &QLineEdit::textEdited, this, &GameExpertSection::extras_edited);
    connect(post_edit_, &QLineEdit::textEdited, this, &GameExpertSection::extras_edited);
    return card;
}

QWidget* GameExpertSection::build_command_card() {
    command_card_ = new Section(QStringLiteral("Steam launch options"), kit::rows::SectionLook::card);
    QVBoxLayout* lay = command_card_->rows_lay;
    lay->addSpacing(8);
    command_box_ = new QTextEdit;
    command_box_->setReadOnly(true);
    command_box_->setAcceptRichText(false);
    command_box_->setFixedHeight(64);
    lay->addWidget(command_box_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 8);
    buttons->addStretch();
    // The placeholder is not part of toPlainText(), so with an empty box Copy puts an empty text
    // on the clipboard, not the sentence about the launcher starting the game normally.
    buttons->addWidget(button(QStringLiteral("Copy"), {}, [this] {
        kit::widgets::copy_to_clipboard(command_box_->toPlainText());
        if (say_) say_(QStringLiteral("Copied."));
    }));
    lay->addLayout(buttons);
    return command_card_;
}

void GameExpertSection::show_launcher(const QString& launcher) {
    command_card_->set_title(launcher == QStringLiteral("Steam")
                                 ? QStringLiteral("Steam launch options")
                                 : QStringLiteral("Launch settings (as %1 will use them)").arg(launcher));
    command_box_->setPlaceholderText(QStringLiteral("(nothing — %1 starts the game normally)").arg(launcher));
    extras_note_->setText(
        QStringLiteral("Anything set in %1 that this app doesn't recognise is kept here, so nothing is lost.").arg(launcher));
}

// ---- the option list -------------------------------------------------------------------------

void GameExpertSection::rebuild(const service::GameEditor& editor, const GameState& state,
                                const std::vector<std::string>& recommended, const std::map<std::string, QString>& owners) {
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // widget leaves the list at once, while deleteLater() puts off its destruction until control
    // is back in the event loop, which matters if a row's own signal led to this rebuild.
    while (QLayoutItem* item = option_lay_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // These hold plain pointers to the widgets just given up, so they must be emptied before
    // anything walks them again.
    option_rows_.clear();
    headings_.clear();

    const launch::OptionDb& defs = editor.options();
    // The fixed order comes first, and a category it lacks is appended when its first option turns
    // up. The find() below needs no null test because picked_options() takes its ids from this
    // same database.
    std::vector<std::string> categories(launch::CATEGORY_ORDER.begin(), launch::CATEGORY_ORDER.end());
    std::map<std::string, std::vector<std::string>> by_category;
    for (const auto& id : picked_options(editor, state)) {
        const std::string& category = defs.find(id)->category;
        if (std::find(categories.begin(), categories.end(), category) == categories.end()) categories.push_back(category);
        by_category[category].push_back(id);
    }
    for (const auto& category : categories) {
        auto& ids = by_category[category];
        // The lookup above creates an empty list for a category without options; skipping it
        // avoids a heading with nothing under it.
        if (ids.empty()) continue;
        auto* heading = label(expert_category_heading(category), QStringLiteral("h2"));
        heading->setContentsMargins(0, 14, 0, 2);
        option_lay_->addWidget(heading);
        headings_.push_back({heading, category});
        // Sorted by the label on screen rather than by id, ignoring case. Options with equal
        // labels keep their database order because the sort is stable.
        std::stable_sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
            return qs(defs.label(a)).compare(qs(defs.label(b)), Qt::CaseInsensitive) < 0;
        });
        for (const auto& id : ids) {
            add_option_row(editor, id, std::find(recommended.begin(), recommended.end(), id) != recommended.end(), owners);
            // This must follow add_option_row(), which assigns the whole entry with an empty
            // category and would wipe one set earlier.
            option_rows_[id].category = category;
        }
    }
    // New rows know nothing of the search, so the text still in the field is applied again. With
    // an empty field this is also what hides the options that a row above controls.
    filter_options(search_->text());
}

// Database order; an option switched on for the game stays listed so it can be switched off.
std::vector<std::string> GameExpertSection::picked_options(const service::GameEditor& editor, const GameState& state) const {
    // The result is a snapshot of the state at rebuild time. sync() only updates the rows that
    // exist, so an obsolete option switched off keeps its row until the next rebuild.
    std::vector<std::string> out;
    for (const launch::OptionDef& def : editor.options().all()) {
        const bool on = game::has_option(state, def.id);
        if (def.obsolete && !on) continue;
        if (!on && !editor.fits_game(def.id)) continue;
        if (!launch::gpu_compatible(def, machine_->gpu)) continue;
        out.push_back(def.id);
    }
    return out;
}

void GameExpertSection::add_option_row(const service::GameEditor& editor, const std::string& id, bool recommended,
                                       const std::map<std::string, QString>& owners) {
    const launch::OptionDef& def = *editor.options().find(id);
    const QString text = qs(editor.options().label(id));
    // The title is shown as rich text for the coloured mark, so a "<" or "&" in the label has to
    // be escaped. The description goes in unescaped and its label is therefore set to plain text.
    QString title = text.toHtmlEscaped();
    if (recommended) {
        title += QStringLiteral("  <span style='color:%1; font-size:11px;'>✦ Recommended</span>").arg(kit::theme::P(u"accent"));
    }
    const QString description = expert_option_description(def);
    auto* row = new kit::rows::Row(title, {}, description, kit::rows::RowKind::toggle, kit::rows::RowLook::card);
    row->title->setTextFormat(Qt::RichText);
    row->subtitle->setTextFormat(Qt::PlainText);
    row->setProperty("option", qs(id));

    const auto owned = owners.find(id);
    const QString owner = owned == owners.end() ? QString() : owned->second;
    QString note = qs(editor.why_not(id));
    if (!owner.isEmpty()) {
        note += (note.isEmpty() ? QString() : QStringLiteral("  ")) + QStringLiteral("Same as “%1” above.").arg(owner);
    }
    row->set_note(note);
    // The id is captured by value, since the reference passed in need not outlive this call while
    // the row does. The switch never edits settings directly: the edit is handed to change_, which
    // supplies the state to work on.
    connect(row->toggle(), &kit::widgets::ToggleSwitch::toggled, this, [this, id](bool on) {
        change_([this, id, on](GameState& state, const service::GameEditor& game_editor) {
            switch_and_report(state, game_editor, id, on, say_);
        });
    });
    option_lay_->addWidget(row);
    option_rows_[id] = {row, owner, expert_search_text(text, description, def), {}};
}

// Without a query the rows that have no owner are shown under their headings. With one, every row
// whose search text contains it is shown, owned or not, and all headings go, leaving a flat list.
// " FSR " is trimmed and lowered to "fsr" first. A category whose rows are all owned has no
// heading until a rebuild changes that.
void GameExpertSection::filter_options(const QString& text) {
    const QString wanted = text.trimmed().toLower();
    std::set<std::string> shown_categories;
    for (auto& [id, entry] : option_rows_) {
        const bool visible = wanted.isEmpty() ? entry.owner.isEmpty() : entry.search.contains(wanted);
        entry.row->setVisible(visible);
        if (wanted.isEmpty() && entry.owner.isEmpty()) shown_categories.insert(entry.category);
    }
    for (const Heading& heading : headings_) heading.label->setVisible(shown_categories.count(heading.category) > 0);
}

// ---- showing and taking the settings ---------------------------------------------------------

void GameExpertSection::sync(const service::GameEditor& editor, const GameState& state) {
    for (const auto& [id, entry] : option_rows_) {
        const bool on = game::has_option(state, id);
        entry.row->set_checked(on);
        // An option that is on keeps a working switch even when it is not usable here, so it can
        // still be turned off.
        entry.row->set_available(on || editor.usable_for(id));
    }
    // A field being typed in is left alone, or the cursor would jump on every key. Text set
    // from the settings is what a save writes, so its message goes.
    if (!pre_edit_->hasFocus()) {
        pre_edit_->setText(game::joined(state.extra_pre, QStringLiteral(" ")));
        show_problem(pre_problem_, {});
    }
    if (!post_edit_->hasFocus()) {
        post_edit_->setText(game::joined(state.extra_post, QStringLiteral(" ")));
        show_problem(post_problem_, {});
    }
}

// isHidden() reports only a label's own hidden flag. isVisible() would also be false while the
// expander is closed, and a problem would then pass for readable text.
bool GameExpertSection::extras_readable() const { return pre_problem_->isHidden() && post_problem_->isHidden(); }

void GameExpertSection::show_command(const QString& text) {
    // Setting the text again would drop the reader's selection and scroll position, so an
    // unchanged command is left alone.
    if (command_box_->toPlainText() != text) command_box_->setPlainText(text);
}

// Both fields are checked and stored whichever was typed in. The messages are updated before
// change_ is called, so extras_readable() already answers for the new text if it is asked during
// the change. Text with a problem is still split and put into the state; only the message marks
// it.
void GameExpertSection::extras_edited() {
    const std::string pre = pre_edit_->text().toStdString();
    const std::string post = post_edit_->text().toStdString();
    // Steam hands the text to sh: checked as typed, so Save waits until sh can read it.
    show_problem(pre_problem_, launch::shell_text_problem(pre));
    show_problem(post_problem_, launch::shell_text_problem(post));
    change_([pre, post](GameState& state, const service::GameEditor&) {
        state.extra_pre = launch::split_tokens(pre);
        state.extra_post = launch::split_tokens(post);
    });
}

}  // namespace kestrune::ui::pages
