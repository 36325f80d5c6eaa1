#pragma once

#include "kestrune/launch/proton_class.h"

#include <array>
#include <optional>
#include <string_view>

// What a game runs with: the runtime its launcher starts it in, and who made the tool that
// runs it. The engine's rules for which options fit a game take the runtime.
namespace kestrune::launch {

// Proton (Steam's or another launcher's build), plain Wine, or a native Linux program.
enum class Runtime { proton, wine, native };

inline constexpr std::array<Runtime, 3> RUNTIMES = {Runtime::proton, Runtime::wine, Runtime::native};

// The runtime as kestrunectl's output writes it: "proton", "wine", "native". The one place
// these texts are spelled.
std::string_view runtime_text(Runtime runtime);
// The runtime a text names; absent for any other text.
std::optional<Runtime> runtime_from_text(std::string_view text);

// Who made the tool a game runs with. A Proton build's maker (see proton::Vendor, which
// Steam's tool list and the option database hold), or, for a game that runs without one:
// plain Wine, a native Linux program, or a Windows program that has no tool set ("none").
enum class ToolVendor { cachy, ge, valve, unknown, wine, native, none };

inline constexpr std::array<ToolVendor, 7> TOOL_VENDORS = {ToolVendor::cachy, ToolVendor::ge,   ToolVendor::valve,
                                                           ToolVendor::unknown, ToolVendor::wine, ToolVendor::native,
                                                           ToolVendor::none};

// A Proton maker's own text ("cachy", "ge", "valve", "unknown"), or "wine", "native",
// "none". The one place the last three are spelled.
std::string_view tool_vendor_text(ToolVendor vendor);
// The tool vendor a text names; absent for any other text.
std::optional<ToolVendor> tool_vendor_from_text(std::string_view text);

// The tool vendor of a game that runs with a Proton build of this maker.
ToolVendor tool_vendor_of(proton::Vendor vendor);
// The Proton build's maker, or absent when the game runs without a Proton build.
std::optional<proton::Vendor> proton_vendor_of(ToolVendor vendor);

}  // namespace kestrune::launch
