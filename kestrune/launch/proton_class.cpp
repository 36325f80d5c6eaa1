/*
 * Sorts raw Proton build names into vendors by looking for known fragments, and builds a readable
 * label for Valve's own. Matching uses a trimmed lower-case copy, while names of other makers keep
 * their original spelling as the label. The vendor texts convert both ways through one table.
 */
#include "kestrune/launch/proton_class.h"

#include "kestrune/base/enum_text.h"

#include <QString>

namespace kestrune::launch::proton {

namespace {

constexpr auto VENDOR_TEXTS = std::to_array<base::enum_text::Named<Vendor>>({
    {Vendor::cachy, "cachy"},
    {Vendor::ge, "ge"},
    {Vendor::valve, "valve"},
    {Vendor::unknown, "unknown"},
});

QString trimmed_lower(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed().toLower();
}

// Upper-cases the first letter of every run of letters and lower-cases the rest, so
// "proton 9.beta" becomes "Proton 9.Beta".
QString title_case(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool in_word = false;
    for (const QChar c : text) {
        if (c.isLetter()) {
            out += in_word ? c.toLower() : c.toUpper();
            in_word = true;
        } else {
            out += c;
            in_word = false;
        }
    }
    return out;
}

}  // namespace

std::string_view vendor_text(Vendor vendor) { return base::enum_text::text_of(VENDOR_TEXTS, vendor); }

std::optional<Vendor> vendor_from_text(std::string_view text) { return base::enum_text::value_of(VENDOR_TEXTS, text); }

// The order of the tests decides: a name with both "cachy" and "ge-proton" is cachy, and
// "proton_experimental" gets its own label before the general "proton_" rule can take it.
ProtonClass classify_proton(std::string_view name) {
    const QString n = trimmed_lower(name);
    const std::string unchanged(name);
    if (n.isEmpty()) return {Vendor::valve, "Valve Proton (Steam default)"};
    if (n.contains(QLatin1String("cachy"))) return {Vendor::cachy, unchanged};  // also covers "cachyos"
    if (n.contains(QLatin1String("ge-proton")) || n.contains(QLatin1String("proton-ge"))) return {Vendor::ge, unchanged};
    if (n.contains(QLatin1String("experimental"))) return {Vendor::valve, "Valve Proton Experimental"};
    if (n.startsWith(QLatin1String("proton_"))) {
        QString label = n;
        // The prefix must go first, or its underscore would become a dot too. "proton_8_0" turns
        // into "Proton 8_0", then "Proton 8.0"; "proton_hotfix" gets its capital H from
        // title_case.
        label.replace(QLatin1String("proton_"), QLatin1String("Proton "));
        label.replace(QLatin1Char('_'), QLatin1Char('.'));
        return {Vendor::valve, title_case(label).toStdString()};
    }
    return {Vendor::unknown, unchanged};
}

}  // namespace kestrune::launch::proton
