#pragma once

#include "kestrune/launch/runtime.h"
#include "kestrune/system/gpu_detect.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

// The one look of the interface: neutral dark surfaces and a single accent colour that
// follows the primary GPU's vendor. Widgets read the palette once, when they are built.
namespace kestrune::ui::kit::theme {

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

// The drop-down arrow image kept in the configuration folder: a small chevron in "muted".
inline constexpr std::string_view CHEVRON_SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\">"
    "<path d=\"M2.5 4.5 L6 8 L9.5 4.5\" fill=\"none\" stroke=\"#B4B6BD\" stroke-width=\"1.6\""
    " stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>\n";

// The palette P: the "#RRGGBB" text of a colour role, empty for a role that does not exist.
// Starts with the fixed roles and the accent set of an unknown vendor.
QString P(QStringView role);

// The same colour as a QColor (invalid for a role that does not exist).
QColor colour(QStringView role);

// Puts the accent set of the GPU vendor into the palette. Called once at start, before any
// widget exists; widgets and style texts built earlier keep their colours.
void set_vendor(system::gpu_detect::Vendor vendor);

// The colour of the Proton family a game runs with; empty for another maker and for a game
// that runs without Proton.
QString proton_colour(launch::ToolVendor family);
// The colour of a metric series; empty when it has none.
QString metric_colour(QStringView series);

// Makes sure the chevron file exists with the expected content (rewriting it only when it is
// missing or different) and returns its path; empty when the configuration folder cannot
// be used.
QString arrow_image();

// The tick of a checked check box, in `colour` ("#RRGGBB"), as an SVG document of 12 × 12.
std::string tick_svg(const QString& colour);
// Makes sure the tick file for the accent's mark colour exists, as arrow_image does for the
// chevron; its path, or empty when the configuration folder cannot be used.
QString tick_image();

// The application style sheet, built from the palette as it is now.
QString stylesheet();

}  // namespace kestrune::ui::kit::theme
