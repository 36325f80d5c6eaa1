#pragma once

#include <QString>

#include <functional>
#include <optional>

// Whether the desktop has a program for a kind of link (steam://, heroic://, lutris:). Handing a
// launch address to xdg-open succeeds whether or not anything takes it, so "Starting…" would
// be said of a game nothing starts; the desktop's own table is asked first.
namespace kestrune::ui::url_handlers {

// True or false as the desktop's table says (xdg-mime, within 2 seconds); absent when it cannot
// tell (no xdg-mime, an error, no answer in time), and then the address is simply handed on.
std::optional<bool> has_handler(const QString& scheme);

// ---- for tests ---------------------------------------------------------------------------
// Replaces the question to the desktop; an empty function restores the real one.
using Check = std::function<std::optional<bool>(const QString& scheme)>;
void set_check(Check check);

}  // namespace kestrune::ui::url_handlers
