#include "kestrune/online/updates.h"

#include "kestrune/base/json_parse.h"
#include "kestrune/base/error.h"
#include "kestrune/base/json_read.h"
#include "kestrune/base/text.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace kestrune::online::updates {

namespace {

using kestrune::truthy;
using base::text::trimmed;

using Json = nlohmann::ordered_json;

// Notes may be an array or one string; another type gives no lines. Array items are taken as they
// are, blank ones too, while blank lines of a string are dropped.
std::vector<std::string> note_lines(const Json& notes) {
    std::vector<std::string> lines;
    if (notes.is_array()) {
        for (const auto& item : notes) lines.push_back(json_text(item));
    } else if (notes.is_string()) {
        const std::string text = notes.get<std::string>();
        std::size_t start = 0;
        // "a\r\nb" gives "a", then `end` moves onto the \n so the pair counts as one break, then
        // "b"; `start` becomes 5, past the size of 4, and the loop ends.
        while (start <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            if (!trimmed(line).empty()) lines.push_back(line);
            if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
            start = end + 1;
        }
    }
    return lines;
}

// RFC 3986 reference resolution: an absolute address stays, a bare name lands in `base`.
std::string resolve(const std::string& base, const std::string& reference) {
    const QUrl resolved = QUrl(QString::fromStdString(base)).resolved(QUrl(QString::fromStdString(reference)));
    return resolved.toString().toStdString();
}

// The slash stays on: "x/a/version.json" gives "x/a/". Without it, resolving a name would replace
// the last folder.
std::string folder_of(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? std::string() : url.substr(0, slash + 1);
}

// An https address with a host, read as the browser and the downloader would read it.
bool is_https_address(const QUrl& url) {
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

// The release's files must come from the server that published the release, over https: a
// release file that sent the download elsewhere would have the program fetch and offer files
// nobody there vouched for.
std::string own_download(const std::string& base, const std::string& address) {
    const QUrl from(QString::fromStdString(base));
    const QUrl url(QString::fromStdString(address));
    if (!is_https_address(url) || url.host().compare(from.host(), Qt::CaseInsensitive) != 0 || url.port() != from.port()) {
        throw Error("version.json names a download that is not an https address on its own server (" +
                    base::text::shown_text(address.substr(0, 200)) + "), so the release is not offered.");
    }
    return address;
}

// The page the browser is asked to open: only an https web address; anything else (a local
// file, a script, a word the opener would read as its own option) gives the download page.
std::string offered_page(const std::string& page) {
    const QUrl url(QString::fromStdString(page), QUrl::StrictMode);
    if (page.empty() || page.front() == '-' || !is_https_address(url)) return DOWNLOAD_PAGE;
    return page;
}

// Text counts only when strtod consumes all of it, so "12x" gives 0, which due() treats as never
// checked.
double seconds_value(const Json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        if (!text.empty() && end && *end == '\0') return parsed;
    }
    return 0;
}

}  // namespace

std::vector<std::uint64_t> version_tuple(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == 'v') ++i;
    std::vector<std::uint64_t> numbers;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        std::uint64_t number = 0;
        constexpr auto max = std::numeric_limits<std::uint64_t>::max();
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            const auto digit = static_cast<std::uint64_t>(text[i] - '0');
            // Tests before multiplying, so the number can't wrap around; a value too large sticks
            // at the maximum, however many digits follow.
            number = number > (max - digit) / 10 ? max : number * 10 + digit;
        }
        numbers.push_back(number);
        // A dot continues the version only when a number follows it.
        if (i + 1 < text.size() && text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            ++i;
        } else {
            break;
        }
    }
    return numbers;
}

bool is_newer(std::string_view remote, std::string_view local) {
    auto a = version_tuple(remote);
    auto b = version_tuple(local);
    if (a.empty()) return false;
    // Padding with zeros makes "1.2" equal to "1.2.0"; unpadded, the longer list would compare as
    // greater. Numbers are compared, not text, so 1.10 is newer than 1.9.
    const std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

Release Release::from_json(const Json& data, const std::string& base) {
    // What the window shows of a release comes from the network: no control or bidirectional
    // characters, so it can neither break the layout nor read as something it is not.
    const auto shown = [](const std::string& text) { return base::text::shown_text(text); };
    if (!data.is_object() || !data.contains("version") || version_tuple(shown(trimmed(json_text(data["version"])))).empty()) {
        throw Error("version.json has no valid \"version\"");
    }
    const auto text_or = [&](const char* key, const std::string& fallback) {
        if (!data.contains(key) || data[key].is_null()) return fallback;
        return json_text(data[key]);
    };
    Release release;
    release.version = trimmed(shown(json_text(data["version"])));
    release.released = shown(text_or("released", ""));
    if (data.contains("notes")) {
        for (const auto& line : note_lines(data["notes"])) release.notes.push_back(shown(line));
    }
    release.appimage = resolve(base, text_or("appimage", "Kestrune-x86_64.AppImage"));
    release.tarball = resolve(base, text_or("tarball", "kestrune.tar.gz"));
    // An address Qt cannot make sense of (a host name too long for DNS, say) resolves to nothing.
    if (release.appimage.empty() || release.tarball.empty()) throw Error("version.json has an unusable download address");
    release.appimage = own_download(base, release.appimage);
    release.tarball = own_download(base, release.tarball);
    release.page = offered_page(text_or("page", DOWNLOAD_PAGE));
    return release;
}

Json to_json(const Release& release) {
    return Json{{"version", release.version},   {"released", release.released}, {"notes", release.notes},
                {"appimage", release.appimage}, {"tarball", release.tarball},   {"page", release.page}};
}

Release parse_release(std::string_view text, const std::string& url) {
    Json data;
    try {
        data = base::json::parse_or_throw<Json>(text);
    } catch (const std::exception&) {  // not JSON, or nested deeper than any release file
        throw Error("The release file at " + url + " is not valid JSON.");
    }
    return Release::from_json(data, folder_of(url));
}

Release fetch_release(const std::string& url, double timeout, std::size_t ceiling) {
    https::Request request;
    request.url = url;
    request.timeout = timeout;
    request.deadline = RELEASE_DEADLINE;
    request.https_only = true;
    return parse_release(https::open(request).read_all(ceiling), url);
}

std::optional<Release> check(const std::string& url, std::string_view current, double timeout) {
    Release release = fetch_release(url, timeout);
    if (!is_newer(release.version, current)) return std::nullopt;
    return release;
}

bool due(const Json& settings, double now) {
    const Json empty = Json::object();
    // Settings of another type act as empty ones: checks are on and none has been made yet.
    const Json& data = settings.is_object() ? settings : empty;
    const bool checks_on = !data.contains("update_checks") || truthy(data["update_checks"]);
    const double last = data.contains("update_last_check") ? seconds_value(data["update_last_check"]) : 0;
    return due(checks_on, last, now);
}

bool due(bool checks_on, std::optional<double> last_check, double now) {
    if (!checks_on) return false;
    // Any non-empty value switches the checks off, even "0".
    if (const char* off = std::getenv("KESTRUNE_NO_UPDATE_CHECK"); off && *off) return false;
    return now - last_check.value_or(0) >= CHECK_EVERY;
}

}  // namespace kestrune::online::updates
