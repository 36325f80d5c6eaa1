/*
 * Carries the code behind a library entry: its source as text and back, typed reads of the
 * launcher's references in `ref`, the folding of names for matching, and the JSON form. The reads
 * are lenient, so a missing or mistyped entry gives an empty, zero or absent value and does not
 * throw. Name folding runs in a fixed order, because the edition pattern expects lower case text
 * with its apostrophes still in place.
 */
#include "kestrune/service/games.h"

#include "kestrune/base/enum_text.h"
#include "kestrune/base/json_read.h"

#include <nlohmann/json.hpp>

#include <exception>

#include <QRegularExpression>
#include <QString>

namespace kestrune::service::games {

namespace {

constexpr auto SOURCE_TEXTS = std::to_array<base::enum_text::Named<Source>>({
    {Source::steam, "steam"},
    {Source::shortcut, "shortcut"},
    {Source::heroic, "heroic"},
    {Source::lutris, "lutris"},
});

}  // namespace

std::string_view source_text(Source source) { return base::enum_text::text_of(SOURCE_TEXTS, source); }

std::optional<Source> source_from_text(std::string_view text) { return base::enum_text::value_of(SOURCE_TEXTS, text); }

std::string Game::launcher() const { return SOURCE_LABELS.at(source); }

std::string Game::badge() const { return source == Source::steam ? std::string() : store; }

std::uint32_t Game::shortcut_id() const {
    const auto found = ref->find("appid");
    // An id kept as text or as a negative number fails the unsigned test and gives 0 too.
    return found != ref->end() && found->is_number_unsigned() ? found->get<std::uint32_t>() : 0;
}

std::string Game::ref_text(const char* key) const {
    const auto found = ref->find(key);
    return found == ref->end() ? std::string() : json_text(*found);
}

std::optional<double> Game::ref_number(const char* key) const {
    const auto found = ref->find(key);
    if (found == ref->end()) return std::nullopt;
    if (found->is_number()) return found->get<double>();
    if (!found->is_string()) return std::nullopt;
    const std::string text = found->get<std::string>();
    try {
        size_t used = 0;
        const double number = std::stod(text, &used);
        // `stod` stops at the first character it cannot use, so "12abc" leaves `used` at 2 of 5
        // and counts as absent. Empty or out-of-range text throws and ends up absent as well.
        if (used == text.size()) return number;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

QString strip_edition(const QString& text) {
    static const QRegularExpression edition(
        QStringLiteral("\\b(game of the year|goty|complete|definitive|deluxe|ultimate|enhanced|standard|"
                       "digital deluxe|gold|premium|anniversary|director'?s cut)( edition)?$"));
    return QString(text).remove(edition).trimmed();
}

}  // namespace

std::string normalize_name(const std::string& name) {
    static const QRegularExpression non_word(QStringLiteral("[^a-z0-9']+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));

    QString text = QString::fromStdString(name).toLower();
    text.remove(QChar(0x2122)).remove(QChar(0x00AE)).remove(QChar(0x00A9));
    text.replace(QChar(0x2019), QChar('\'')).replace(QChar('&'), QStringLiteral(" and "));
    text = text.replace(non_word, QStringLiteral(" ")).trimmed();
    // Two rounds take off stacked suffixes: "foo deluxe edition goty" loses "goty", then "deluxe
    // edition". A game called just "Gold" would become empty, so it keeps its name.
    for (int round = 0; round < 2; ++round) {
        const QString shorter = strip_edition(text);
        if (shorter == text || shorter.isEmpty()) break;
        text = shorter;
    }
    // Dropped only now, since "director's cut" had to match first; no blank takes its place.
    text.remove(QChar('\''));
    return text.replace(blanks, QStringLiteral(" ")).trimmed().toStdString();
}

nlohmann::ordered_json to_json(const Game& game) {
    nlohmann::ordered_json out;
    out["key"] = game.key;
    out["name"] = game.name;
    out["source"] = source_text(game.source);
    out["store"] = game.store;
    out["runtime"] = launch::runtime_text(game.runtime);
    out["tool"] = game.tool ? nlohmann::ordered_json(*game.tool) : nlohmann::ordered_json();
    out["tool_vendor"] = launch::tool_vendor_text(game.tool_vendor);
    out["ref"] = *game.ref;
    out["art"] = game.art;
    return out;
}

}  // namespace kestrune::service::games
