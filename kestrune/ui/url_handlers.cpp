/*
 * Answers whether a link scheme has a program behind it, either through a replacement check, when
 * one is set, or by running xdg-mime with a time limit.
 */
#include "kestrune/ui/url_handlers.h"

#include "kestrune/base/process.h"

#include <chrono>
#include <string>

namespace kestrune::ui::url_handlers {

namespace {

constexpr std::chrono::milliseconds ASK_LIMIT{2000};

// Only the GUI thread launches games; tests replace it before they do.
Check& replaced() {
    static Check check;
    return check;
}

std::optional<bool> ask_desktop(const QString& scheme) {
    const auto result =
        base::process::run({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme.toStdString()}, ASK_LIMIT);
    if (!result.ok()) return std::nullopt;
    // A successful query that prints nothing but white space means no program is registered, which
    // is a definite no, unlike the failed query above.
    return !QString::fromStdString(result.out).trimmed().isEmpty();
}

}  // namespace

std::optional<bool> has_handler(const QString& scheme) {
    if (const Check& check = replaced()) return check(scheme);
    return ask_desktop(scheme);
}

void set_check(Check check) { replaced() = std::move(check); }

}  // namespace kestrune::ui::url_handlers
