#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <string_view>

// The one look of the interface: neutral dark surfaces and a single accent colour that
// follows the primary GPU's vendor. Widgets read the palette once, when they are built.
namespace kestrune::ui::theme {

struct NamedColour {
    const char* key;
    const char* colour;  // "#RRGGBB"
};

// The sixteen roles that never change with the vendor.
inline constexpr NamedColour FIXED_ROLES[] = {
    {"bg", "#111214"},         {"panel", "#17181B"},      {"card", "#1E1F23"},
    {"card_hi", "#282A2F"},    {"hover", "#26282D"},      {"border", "#303238"},
    {"border_hi", "#55585F"},  {"text", "#ECECEE"},       {"muted", "#B4B6BD"},
    {"dim", "#7C7F88"},        {"success", "#6FD08C"},    {"success_bg", "#16301F"},
    {"warning", "#F5C451"},    {"warning_bg", "#2E2408"}, {"error", "#FF8A80"},
    {"error_bg", "#3A1514"},
};

struct AccentSet {
    const char* vendor;
    const char* accent;            // accent-coloured text
    const char* accent_btn;        // filled accent surfaces
    const char* on_accent;         // text and marks drawn on accent_btn
    const char* accent_btn_hover;  // primary buttons under the mouse
    const char* tonal;             // a dark tint of the accent
};

// The last entry is the set for any vendor not named before it.
inline constexpr AccentSet ACCENT_SETS[] = {
    {"amd", "#FF5A5F", "#D8232A", "#FFFFFF", "#E8383F", "#3A1517"},
    {"nvidia", "#8FD11F", "#76B900", "#0B0D07", "#86CC0C", "#1F2B0B"},
    {"intel", "#5AAEFF", "#0071C5", "#FFFFFF", "#1683D6", "#0E2440"},
    {"unknown", "#B9A8FF", "#6C5CE7", "#FFFFFF", "#7D6FF0", "#2A2350"},
};

// Keyed by the Proton family that the compatibility-tool scan reports.
inline constexpr NamedColour PROTON_COLOURS[] = {
    {"cachy", "#1DC7B5"},
    {"ge", "#6FD08C"},
    {"valve", "#66B7F2"},
};

// Keyed by the live-metric series of the performance page.
inline constexpr NamedColour METRIC_COLOURS[] = {
    {"gpu", "#7FA2FF"}, {"temp", "#FFA06B"}, {"power", "#F5C451"}, {"cpu", "#5FD0C0"}, {"mem", "#C99BF2"},
};

// The drop-down arrow image kept in the configuration folder: a small chevron in "muted".
inline constexpr std::string_view CHEVRON_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\">"
    "<path d=\"M2.5 4.5 L6 8 L9.5 4.5\" fill=\"none\" stroke=\"#B4B6BD\" stroke-width=\"1.6\""
    " stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n";

inline constexpr const char* CHEVRON_FILE = "chevron.svg";

// The palette P: the "#RRGGBB" text of a colour role, empty for a role that does not exist.
// Starts with the fixed roles and the "unknown" accent set.
QString P(QStringView role);

// The same colour as a QColor (invalid for a role that does not exist).
QColor colour(QStringView role);

// Puts the accent set of `vendor` ("amd", "nvidia", "intel"; anything else takes the
// "unknown" set) into the palette. Called once at start, before any widget exists; widgets
// and style texts built earlier keep their colours.
void set_vendor(std::string_view vendor);

// The colour of a Proton family or a metric series; empty when it has none.
QString proton_colour(QStringView family);
QString metric_colour(QStringView series);

// Makes sure the chevron file exists with the expected content (rewriting it only when it is
// missing or different) and returns its path; empty when the configuration folder cannot
// be used.
QString arrow_image();

// The application style sheet, built from the palette as it is now.
QString stylesheet();

}  // namespace kestrune::ui::theme
