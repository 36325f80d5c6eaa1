/*
 * Holds the interface colours and builds the Qt style sheet from them. A process-wide map from
 * role name to colour starts with the fixed roles and the accent set for an unknown vendor;
 * set_vendor overwrites the accent roles, and P reads the map. The style sheet comes from two text
 * blocks whose "@role" marks are replaced by colours, plus rules for two small SVG images kept in
 * the configuration folder. The result is a plain string with the colours already filled in, so
 * the vendor has to be set before the sheet is built for its accent to show.
 */
#include "kestrune/ui/kit/theme.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/paths.h"

#include <QMap>

#include <filesystem>
#include <system_error>

namespace kestrune::ui::kit::theme {

namespace {

// One vendor's accent colours. ACCENT_SETS fills the fields by position and the colours are all
// plain strings, so two swapped fields would still compile and only show up as wrong colours on
// screen.
struct AccentSet {
    system::gpu_detect::Vendor vendor;
    const char* accent;            // accent-coloured text
    const char* accent_btn;        // filled accent surfaces
    const char* on_accent;         // text and marks drawn on accent_btn
    const char* accent_btn_hover;  // primary buttons under the mouse
    const char* tonal;             // a dark tint of the accent
};

// The last entry is the set for any vendor not named before it.
constexpr AccentSet ACCENT_SETS[] = {
    {system::gpu_detect::Vendor::amd, "#FF5A5F", "#D8232A", "#FFFFFF", "#E8383F", "#3A1517"},
    {system::gpu_detect::Vendor::nvidia, "#8FD11F", "#76B900", "#0B0D07", "#86CC0C", "#1F2B0B"},
    {system::gpu_detect::Vendor::intel, "#5AAEFF", "#0071C5", "#FFFFFF", "#1683D6", "#0E2440"},
    {system::gpu_detect::Vendor::unknown, "#B9A8FF", "#6C5CE7", "#FFFFFF", "#7D6FF0", "#2A2350"},
};

// Pairs a tool family with its colour; keyed by the enum value, where NamedColour is keyed by
// text.
struct ProtonColour {
    launch::ToolVendor family;
    const char* colour;  // "#RRGGBB"
};

// Keyed by the Proton family that the compatibility-tool scan reports.
constexpr ProtonColour PROTON_COLOURS[] = {
    {launch::ToolVendor::cachy, "#1DC7B5"},
    {launch::ToolVendor::ge, "#6FD08C"},
    {launch::ToolVendor::valve, "#66B7F2"},
};

// Keyed by the live-metric series of the performance page.
constexpr NamedColour METRIC_COLOURS[] = {
    {"gpu", "#7FA2FF"}, {"temp", "#FFA06B"}, {"power", "#F5C451"}, {"cpu", "#5FD0C0"}, {"mem", "#C99BF2"},
};

constexpr const char* CHEVRON_FILE = "chevron.svg";

// The role names that the style blocks use for the accent. put_accent_set pairs them by index with
// its own list of colours, so both lists need the same order and length: a name added only here
// would make the loop read past the end of the colours.
const char* const ACCENT_ROLES[] = {"accent", "accent_btn", "on_accent", "accent_btn_hover", "tonal"};

// Inserting under an existing key replaces its value, so a second call exchanges the accent roles
// and leaves the other roles as they were.
void put_accent_set(QMap<QString, QString>& palette, const AccentSet& set) {
    const char* const colours[] = {set.accent, set.accent_btn, set.on_accent, set.accent_btn_hover, set.tonal};
    for (std::size_t i = 0; i < std::size(ACCENT_ROLES); ++i) {
        palette.insert(QString::fromLatin1(ACCENT_ROLES[i]), QString::fromLatin1(colours[i]));
    }
}

// Gives a result for every vendor, including one added to the enum without a set of its own. The
// reference points into the constant table and so stays valid for the whole run.
const AccentSet& accent_set_for(system::gpu_detect::Vendor vendor) {
    for (const auto& set : ACCENT_SETS) {
        if (vendor == set.vendor) return set;
    }
    return ACCENT_SETS[std::size(ACCENT_SETS) - 1];
}

// The process-wide palette. Only set_vendor changes it, once, before the first widget.
QMap<QString, QString>& palette() {
    // Built on the first call, whichever function makes it, so set_vendor finds a complete map
    // even when it comes first. The accent set goes in after the fixed roles and would win over a
    // fixed role of the same name.
    static QMap<QString, QString> palette = [] {
        QMap<QString, QString> initial;
        for (const auto& role : FIXED_ROLES) initial.insert(QString::fromLatin1(role.key), QString::fromLatin1(role.colour));
        put_accent_set(initial, accent_set_for(system::gpu_detect::Vendor::unknown));
        return initial;
    }();
    return palette;
}

// Searches the half-open range from `begin` to `end` and compares the whole key, case included. No
// match gives an empty string.
QString lookup(const NamedColour* begin, const NamedColour* end, QStringView key) {
    for (auto it = begin; it != end; ++it) {
        if (key == QLatin1String(it->key)) return QString::fromLatin1(it->colour);
    }
    return {};
}

// Replaces every "@role" with that role's colour from the palette.
QString resolve_roles(QStringView text) {
    QString out;
    // A colour such as "#RRGGBB" is longer than a short mark like "@bg", so a quarter is added to
    // save reallocations. It is only an estimate; the string still grows if it has to.
    out.reserve(text.size() + text.size() / 4);
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'@') {
            out += c;
            ++i;
            continue;
        }
        // A role name is the longest run of lower-case letters and underscores, so "@accent_btn;"
        // is read as accent_btn and never as accent. For "@bg;" with i at 0, end stops at 3, the
        // name is the 2 characters from index 1, and copying resumes at the semicolon. A role name
        // with a digit or a hyphen would be cut short here.
        qsizetype end = i + 1;
        while (end < text.size() && (text[end].isLower() || text[end] == u'_')) ++end;
        // An unknown role puts in nothing, so a misspelt name leaves a declaration without a
        // colour and raises no error.
        out += P(text.mid(i + 1, end - i - 1));
        i = end;
    }
    return out;
}

// A style-sheet string literal: the path in double quotes with quotes and backslashes escaped.
QString css_string(const QString& text) {
    QString escaped = text;
    // Backslashes have to be doubled first. In the other order, the backslash put before a quote
    // would itself be doubled, and the quote would then end the string early.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// Rules for setting rows, section headers, expanders and stats cards, matched by object name; a
// widget whose name differs from the one here loses its look silently. These selectors outrank the
// plain type rules of the general block, although that block comes later in the sheet. Where two
// rules here weigh the same, the later one wins: arowSub shares the first rule with arow and then
// replaces its background, so those two lines must keep their order. Literal colours pass through
// unchanged, as only "@" starts a replacement.
constexpr QStringView SETTING_ROW_BLOCK = uR"(
QFrame#arow, QFrame#arowSub { background: #26272B; border-radius: 3px; }
QFrame#arowSub { background: #222327; }
QFrame#arowValue { background: #202125; border-left: 1px solid #1A1B1E; border-top-right-radius: 3px; border-bottom-right-radius: 3px; }
QLabel#arowTitle { font-size: 13px; }
QLabel#arowTitle:disabled, QLabel#rowtitle:disabled { color: @dim; }
QLabel#arowSubtitle { color: @dim; font-size: 11px; }
QLabel#arowNote { color: @warning; font-size: 11px; }
QLabel#arowValueText { color: @muted; font-size: 12px; }
QLabel#help { color: @dim; border: 1px solid @dim; border-radius: 8px; font-size: 10px; font-weight: 700; }
QLabel#asection { font-size: 15px; font-weight: 600; }
QLabel#title2 { font-size: 20px; font-weight: 700; }
QLabel#statTitle { color: @dim; font-size: 11px; }
QLabel#statValue { font-size: 14px; font-weight: 600; }
QLabel#valueBox { background: @bg; border: 1px solid @border; border-radius: 3px; padding: 3px 4px; font-size: 12px; }
QFrame#statsCard { background: #1C1D21; border-radius: 4px; }
QFrame#vsep { background: @border; }
QPushButton#outline { background: transparent; color: @text; border: 1px solid @border_hi; border-radius: 4px; padding: 5px 12px; font-weight: 500; font-size: 12px; }
QPushButton#outline:hover { background: @hover; }
QPushButton#outline:disabled { color: @dim; border-color: @border; background: transparent; }
QPushButton#expander { background: transparent; color: @muted; padding: 6px 2px; font-size: 13px; font-weight: 600; text-align: left; }
QPushButton#expander:hover { color: @text; background: transparent; }
QPushButton#expander:disabled { color: @dim; }
QComboBox#flat { background: transparent; border: none; color: @muted; padding: 4px 2px; min-width: 0px; font-size: 12px; }
QComboBox#flat:disabled { color: @dim; }
QComboBox#statCombo { background: transparent; border: 1px solid transparent; border-radius: 4px; padding: 3px 6px; min-width: 0px; font-size: 14px; font-weight: 600; }
QComboBox#statCombo:hover { border-color: @border_hi; background: @hover; }
QComboBox#statCombo:disabled { color: @dim; }
QSlider#aslider::groove:horizontal { height: 4px; background: @border; border-radius: 2px; }
QSlider#aslider::sub-page:horizontal { background: @accent_btn; border-radius: 2px; }
QSlider#aslider::handle:horizontal { background: #FFFFFF; width: 14px; height: 14px; margin: -5px 0px; border-radius: 7px; }
QSlider#aslider::handle:horizontal:disabled { background: @dim; }
)";

// Base look of the widget types, followed by named variants. The first rule gives every QWidget
// the page background, and the next one makes labels and check boxes transparent again, so that
// they don't paint that colour over a card. Both rules weigh the same for a label, so the
// transparent one has to stay second. The 120px minimum width of QComboBox also reaches the named
// drop-downs of the row block, which is why those set min-width to 0px themselves.
constexpr QStringView GENERAL_BLOCK = uR"(
QMainWindow, QWidget { background: @bg; color: @text; font-family: "Inter", "Noto Sans", "Segoe UI", sans-serif; font-size: 13px; }
QLabel, QCheckBox, QWidget#clear { background: transparent; }
QToolTip { background: @card_hi; color: @text; border: 1px solid @border; border-radius: 6px; padding: 6px 10px; }
QFrame#topbar { background: @panel; border-bottom: 1px solid @border; }
QFrame#card { background: @card; border-radius: 12px; }
QFrame#bar { background: @panel; border-top: 1px solid @border; }
QFrame#sep { background: @border; min-height: 1px; max-height: 1px; border: none; }
QLabel#brand { font-size: 15px; font-weight: 700; letter-spacing: 0.3px; }
QLabel#h1 { font-size: 24px; font-weight: 700; }
QLabel#h2 { font-size: 15px; font-weight: 600; }
QLabel#section { color: @dim; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QLabel#muted { color: @muted; font-size: 12px; }
QLabel#dim { color: @dim; font-size: 11px; }
QLabel#bignum { font-size: 28px; font-weight: 700; }
QLabel#rowtitle { font-size: 14px; font-weight: 500; }
QPushButton { background: transparent; color: @accent; border: none; border-radius: 6px; padding: 7px 14px; font-weight: 600; }
QPushButton:hover { background: @hover; }
QPushButton:disabled { color: @dim; }
QPushButton#primary { background: @accent_btn; color: @on_accent; padding: 9px 20px; }
QPushButton#primary:hover { background: @accent_btn_hover; }
QPushButton#primary:disabled { background: @border; color: @dim; }
QPushButton#secondary { background: @card_hi; color: @text; padding: 9px 18px; }
QPushButton#secondary:hover { background: @border; }
QPushButton#secondary:disabled { color: @dim; }
QPushButton#tab { background: transparent; color: @muted; border-radius: 0px; padding: 18px 16px 15px 16px; font-size: 14px; font-weight: 600; border-bottom: 3px solid transparent; }
QPushButton#tab:hover { color: @text; background: transparent; }
QPushButton#tab:checked { color: @text; border-bottom: 3px solid @accent_btn; }
QPushButton#tab:disabled, QPushButton#icon:disabled { color: @dim; }
QPushButton#icon { color: @muted; font-size: 18px; padding: 6px 10px; }
QPushButton#icon:checked { color: @accent; }
QPushButton#segFirst, QPushButton#seg, QPushButton#segLast { background: @card_hi; color: @muted; border-radius: 0px; padding: 6px 14px; font-size: 12px; font-weight: 500; }
QPushButton#segFirst { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }
QPushButton#segLast { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }
QPushButton#segFirst:checked, QPushButton#seg:checked, QPushButton#segLast:checked { background: @accent_btn; color: @on_accent; font-weight: 600; }
QPushButton#segFirst:disabled, QPushButton#seg:disabled, QPushButton#segLast:disabled { background: @card; color: @dim; }
QLineEdit { background: @card; border: 1px solid @border; border-radius: 6px; padding: 8px 12px; }
QLineEdit:focus { border: 1px solid @accent_btn; }
QLineEdit:disabled { color: @dim; }
QComboBox { background: @card_hi; border: 1px solid @border; border-radius: 6px; padding: 6px 10px; min-width: 120px; }
QComboBox:hover { border-color: @border_hi; }
QComboBox:disabled { color: @dim; }
QComboBox::drop-down { border: none; width: 20px; }
QComboBox { combobox-popup: 0; }
QCheckBox { spacing: 8px; }
QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; border: 2px solid @border_hi; background: transparent; }
QCheckBox::indicator:checked { background: @accent_btn; border-color: @accent_btn; }
QCheckBox:disabled { color: @dim; }
QCheckBox::indicator:disabled { border-color: @border; }
QCheckBox::indicator:checked:disabled { background: @border; border-color: @border; }
QListWidget#grid { background: @bg; border: none; outline: 0; }
QListWidget#grid::item { color: @muted; border-radius: 10px; padding: 6px; }
QListWidget#grid::item:hover { background: @card; color: @text; }
QListWidget#grid::item:selected { background: @card_hi; color: @text; }
QListWidget#pick_list { background: @card; border: 1px solid @border; border-radius: 10px; outline: 0; padding: 6px; }
QListWidget#pick_list::item { color: @text; border-radius: 6px; }
QListWidget#pick_list::item:hover { background: @card_hi; }
QListWidget#pick_list::item:selected { background: @tonal; color: @text; border: 1px solid @accent_btn; }
QListWidget#pick_list::item:disabled { color: @dim; }
QMenu { background: @card; color: @text; border: 1px solid @border; border-radius: 8px; padding: 6px; }
QMenu::item { padding: 7px 22px 7px 12px; border-radius: 5px; }
QMenu::item:selected { background: @card_hi; }
QMenu::item:disabled { color: @dim; }
QMenu::separator { height: 1px; background: @border; margin: 5px 8px; }
QMenu::indicator { width: 14px; height: 14px; margin-left: 6px; }
QTreeView#list { background: @bg; alternate-background-color: @panel; border: none; outline: 0; }
QTreeView#list::item { padding: 6px 4px; border: none; }
QTreeView#list::item:hover { background: @card; }
QTreeView#list::item:selected { background: @card_hi; color: @text; }
QHeaderView::section { background: @panel; color: @muted; border: none; border-bottom: 1px solid @border; padding: 8px 6px; font-size: 12px; font-weight: 600; }
QHeaderView::section:hover { color: @text; }
QPushButton#view::menu-indicator { image: none; width: 0px; }
QScrollArea { border: none; background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @border; border-radius: 4px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: @border_hi; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0px; }
QScrollBar:horizontal { height: 0px; }
QTextEdit { background: @bg; color: @accent; border: 1px solid @border; border-radius: 6px; padding: 8px; font-family: "JetBrains Mono", "Fira Code", monospace; font-size: 12px; }
QStatusBar { background: @panel; color: @muted; border-top: 1px solid @border; font-size: 11px; }
)";

}  // namespace

// An unknown role gives an empty string and adds nothing to the map. The result is a copy, so text
// fetched earlier keeps its old colour after set_vendor.
QString P(QStringView role) {
    return palette().value(role.toString());
}

// An unknown role gives an invalid QColor, which a caller can detect with isValid().
QColor colour(QStringView role) {
    const QString text = P(role);
    return text.isEmpty() ? QColor() : QColor(text);
}

// Changes the accent roles only; style sheets and colours already handed out are not updated. The
// map has no lock, so this must not run while another thread reads a colour.
void set_vendor(system::gpu_detect::Vendor vendor) {
    put_accent_set(palette(), accent_set_for(vendor));
}

// A family outside the table gives an empty string, so callers must be ready for no colour.
QString proton_colour(launch::ToolVendor family) {
    for (const ProtonColour& entry : PROTON_COLOURS) {
        if (entry.family == family) return QString::fromLatin1(entry.colour);
    }
    return {};
}

// These colours do not follow the vendor. "gpu" gives "#7FA2FF", while "GPU" or an unlisted series
// gives an empty string.
QString metric_colour(QStringView series) {
    return lookup(std::begin(METRIC_COLOURS), std::end(METRIC_COLOURS), series);
}

namespace {

// Writes `content` to the image file `name` in the configuration folder unless it holds that
// already; its path, or empty when the folder cannot be used.
QString kept_image(const std::string& name, std::string_view content) {
    // Both Error and filesystem errors become an empty path, so an unusable folder costs an image
    // rather than the whole style sheet. Other exceptions still reach the caller.
    try {
        const auto path = base::paths::config_dir() / name;
        std::error_code ec;
        // With the error code, a failed query doesn't throw but yields a type that the next line
        // turns away.
        const auto type = std::filesystem::status(path, ec).type();
        // A missing file may be created and a regular one replaced. Anything else under that name,
        // such as a folder or a pipe, is left alone and not even opened, since reading a pipe
        // could block. status() follows symbolic links, so a link to a regular file passes.
        if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular) return {};
        const auto current = base::files::read_file(path);
        // Matching content is not written again, so repeated calls leave the file untouched; an
        // altered or unreadable one is written anew.
        if (!current || *current != content) {
            base::files::make_folder(path.parent_path(), "the configuration folder");
            base::files::write_atomic(path, std::string(content));
        }
        return QString::fromStdString(path.string());
    } catch (const Error&) {
        return {};
    } catch (const std::filesystem::filesystem_error&) {
        return {};
    }
}

}  // namespace

QString arrow_image() { return kept_image(CHEVRON_FILE, CHEVRON_SVG); }

// Draws the tick as one line in a 12 by 12 box, from the left down to (5, 8.7) and up to the
// right. The colour goes into the attribute unescaped, so it must be a plain value such as
// "#FFFFFF". kept_image compares this text with the file, so a change to the markup replaces
// existing files at the next call.
std::string tick_svg(const QString& colour) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\">"
           "<path d=\"M2.5 6.2 L5 8.7 L9.8 3.4\" fill=\"none\" stroke=\"" + colour.toStdString() +
           "\" stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n";
}

QString tick_image() {
    // One file per mark colour: the accent decides it, and two accents never share a file.
    const QString colour = P(u"on_accent");
    // mid(1) drops the "#", so "#0B0D07" gives tick-0b0d07.svg. Accent sets with the same mark
    // colour, such as the white of amd and intel, arrive at the same name with the same content.
    return kept_image("tick-" + colour.mid(1).toLower().toStdString() + ".svg", tick_svg(colour));
}

// Each call checks the image files again and may write them, so it does disk work as well as
// building text. An image that can't be kept loses only its own rule. Applying the sheet is left
// to the caller.
QString stylesheet() {
    QString sheet;
    if (const QString arrow = arrow_image(); !arrow.isEmpty()) {
        // The path is quoted and escaped because a folder name may hold spaces, quotes or brackets
        // that would otherwise break the url().
        sheet += QStringLiteral("QComboBox::down-arrow { image: url(%1); width: 12px; height: 12px; }\n").arg(css_string(arrow));
    }
    sheet += resolve_roles(SETTING_ROW_BLOCK);
    sheet += resolve_roles(GENERAL_BLOCK);
    // After the general block, whose checked indicator it completes with its tick.
    if (const QString tick = tick_image(); !tick.isEmpty()) {
        // Sets only the image, so the accent background and border from the general block remain
        // beneath the tick.
        sheet += QStringLiteral("QCheckBox::indicator:checked { image: url(%1); }\n").arg(css_string(tick));
    }
    return sheet;
}

}  // namespace kestrune::ui::kit::theme
