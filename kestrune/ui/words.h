#pragma once

// One name per thing across the pages. A setting the window shows in several places (a game's
// row, the global graphics page, the optional tools) is named here once, so the same switch is
// never "CPU Priority" on one page and "Performance mode" on the next. The Expert list keeps
// the option database's own labels: it names the individual tools and variables, not the
// concepts.
//
//   GameMode             Feral's GameMode: the CPU priority while a game runs.
//   Performance Overlay  MangoHud's on-screen readings (the game's own and the global one).
//   FSR 4 Upgrade        AMD's FSR 4 put in place of FSR 3.1 inside a game (PROTON_FSR4_UPGRADE).
//   Super Resolution     Gamescope upscaling a lower game resolution to the screen's.
//   Gamescope FSR        the sharpening filter Gamescope uses for that upscaling (FSR 1).
namespace kestrune::ui::words {

inline constexpr const char* GAMEMODE = "GameMode";
inline constexpr const char* OVERLAY = "Performance Overlay";
inline constexpr const char* FSR_UPGRADE = "FSR 4 Upgrade";
inline constexpr const char* SUPER_RESOLUTION = "Super Resolution";
inline constexpr const char* GAMESCOPE_FSR = "Gamescope FSR";

}  // namespace kestrune::ui::words
