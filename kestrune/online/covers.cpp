/*
 * Finds a game's picture on disk or downloads it into a cache folder, and returns a path or
 * nothing. find_art tries Steam's local files through local_art, then the cached file, then
 * download_art, which goes through Steam's addresses in turn. download_url does the same job for
 * one arbitrary address under a hashed name. Both downloads share fetch_picture, which judges a
 * picture by its first bytes, and both leave a ".notfound" marker whose modification time holds
 * off further attempts. That marker and the cached files are the only state kept between calls.
 */
#include "kestrune/online/covers.h"

#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/online/https_client.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune::online::covers {

namespace {

using base::text::lower;

// Ties the leading bytes of a picture format to the file extension it is stored under.
struct Signature {
    std::string_view bytes;
    std::string_view extension;
};

// Tested in this order. Steam downloads accept the first two only.
constexpr Signature MAGIC[] = {
    {"\xFF\xD8\xFF", ".jpg"},
    {"\x89\x50\x4E", ".png"},
    {"RIF", ".webp"},
};

// The returned view points into the constant table, so it stays valid after the data is gone.
std::optional<std::string_view> picture_extension(std::string_view data, bool allow_webp) {
    for (const auto& signature : MAGIC) {
        if (!allow_webp && signature.extension == ".webp") continue;
        // substr shortens itself to the data available, so an empty or very short answer simply
        // compares unequal.
        if (data.substr(0, signature.bytes.size()) == signature.bytes) return signature.extension;
    }
    return std::nullopt;
}

// A marker younger than RETRY_AFTER: the last download found no picture, so none is tried yet.
bool marker_blocks(const fs::path& marker) {
    std::error_code ec;
    const auto changed = fs::last_write_time(marker, ec);
    // A missing marker lands here too, and means nothing stands in the way of a download.
    if (ec) return false;
    const auto age = fs::file_time_type::clock::now() - changed;
    // RETRY_AFTER is 259200 seconds, which is three days: a marker two days old blocks, one four
    // days old does not.
    return age < std::chrono::duration<double>(RETRY_AFTER);
}

// Creates the marker or renews its time; a failure only means the next start tries again.
void touch_marker(const fs::path& marker) {
    // Opening a file that already exists leaves its time unchanged, so the time is set to now
    // explicitly afterwards; without that an expired marker would stay expired and each call would
    // go online again.
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    ::utimensat(AT_FDCWD, marker.c_str(), nullptr, 0);
}

// The whole picture, or absent for any network error or an answer that is not a picture.
std::optional<std::pair<std::string, std::string_view>> fetch_picture(const std::string& url, double timeout,
                                                                       bool allow_webp) {
    try {
        // Errors from opening and from reading both end in the handler below, so callers see a
        // failed download and a non-picture answer alike.
        std::string data = https::urlopen(url, timeout).read_all(PICTURE_CEILING);
        if (const auto extension = picture_extension(data, allow_webp)) return std::make_pair(std::move(data), *extension);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Accepts a picture by its proportions, not its size. 600x900 gives 0.67 and passes as a cover,
// 1920x620 gives 3.1 and passes as a hero, and 460x215 gives 2.14 and is neither.
bool fits(const fs::path& path, Kind kind) {
    const auto size = image_size(path);
    // A picture whose size cannot be read does not fit, and a zero height is turned away before
    // the division.
    if (!size || size->second == 0) return false;
    const double ratio = static_cast<double>(size->first) / size->second;
    return kind == Kind::cover ? (ratio >= 0.6 && ratio <= 0.72) : ratio >= 2.4;
}

// Files in `folder` named <base>*<extension>, sorted by path.
std::vector<fs::path> named_like(const fs::path& folder, std::string_view base, std::string_view extension) {
    std::vector<fs::path> matches;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test comes first so that the subtraction below cannot wrap around and so that
        // base and extension cannot overlap in a short name.
        if (name.size() >= base.size() + extension.size() && name.rfind(base, 0) == 0 &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
            matches.push_back(it->path());
        }
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. It also puts
    // "library_hero.png" ahead of "library_hero_2x.png", as "." sorts before "_".
    std::sort(matches.begin(), matches.end());
    return matches;
}

// The same, one sub-folder deep.
std::vector<fs::path> named_like_below(const fs::path& folder, std::string_view base, std::string_view extension) {
    std::vector<fs::path> matches;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec)) continue;
        const auto found = named_like(it->path(), base, extension);
        matches.insert(matches.end(), found.begin(), found.end());
    }
    // Sorted again because the sub-folders themselves were visited in no particular order.
    std::sort(matches.begin(), matches.end());
    return matches;
}

// Newer Steam versions store pictures under hashed names; pick the largest of the right shape.
std::optional<fs::path> pick_by_shape(const fs::path& folder, Kind kind) {
    static constexpr std::string_view NOT_ART[] = {"header", "logo", "icon", "capsule_231", "page_bg"};
    std::vector<std::pair<std::uintmax_t, fs::path>> pictures;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code file_ec;
        if (!it->is_regular_file(file_ec)) continue;
        const std::string extension = lower(it->path().extension().string());
        // Limited to the formats image_size can read; others could not be judged by shape.
        if (extension != ".jpg" && extension != ".jpeg" && extension != ".png") continue;
        const std::string stem = lower(it->path().stem().string());
        // Matches anywhere in the lowercased name, so "library_header" is left out along with
        // "header".
        if (std::any_of(std::begin(NOT_ART), std::end(NOT_ART),
                        [&](std::string_view word) { return stem.find(word) != std::string::npos; })) {
            continue;
        }
        const auto size = it->file_size(file_ec);
        if (!file_ec) pictures.emplace_back(size, it->path());
    }
    // Largest file first, with ties broken by path so that the result does not depend on directory
    // order.
    std::sort(pictures.begin(), pictures.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    // Sizes are checked only now, so no picture is opened after the first that fits.
    for (const auto& [size, path] : pictures) {
        if (fits(path, kind)) return path;
    }
    return std::nullopt;
}

// "cover" / "hero".
std::string_view kind_text(Kind kind) { return kind == Kind::cover ? "cover" : "hero"; }

}  // namespace

std::optional<Kind> kind_from_text(std::string_view text) {
    if (text == "cover") return Kind::cover;
    if (text == "hero") return Kind::hero;
    return std::nullopt;
}

std::string_view base_name(Kind kind) { return kind == Kind::cover ? "library_600x900" : "library_hero"; }

fs::path cached_art(const fs::path& cache, std::string_view app_id, Kind kind) {
    return cache / (std::string(app_id) + "_" + std::string(base_name(kind)) + ".jpg");
}

std::optional<fs::path> local_art(const std::optional<fs::path>& steam_root, std::string_view app_id, Kind kind) {
    // The app id becomes part of file and folder names, and the digits-only rule keeps separators
    // and ".." out of them.
    if (!steam_root || !base::text::all_digits(app_id)) return std::nullopt;
    const std::string base(base_name(kind));
    const fs::path cache = *steam_root / "appcache" / "librarycache";
    const fs::path folder = cache / std::string(app_id);

    // Candidates are in order of preference: the two exact names, then JPEG files with the base
    // name as prefix, then PNG files, each in the folder itself before its sub-folders.
    std::vector<fs::path> candidates = {cache / (std::string(app_id) + "_" + base + ".jpg"), folder / (base + ".jpg")};
    const bool has_folder = base::files::is_dir(folder);
    if (has_folder) {
        for (const auto& found : {named_like(folder, base, ".jpg"), named_like_below(folder, base, ".jpg"),
                                  named_like(folder, base, ".png"), named_like_below(folder, base, ".png")}) {
            candidates.insert(candidates.end(), found.begin(), found.end());
        }
    }
    for (const auto& candidate : candidates) {
        // Empty files are passed over, so a later candidate can still be used.
        if (base::files::is_nonempty_file(candidate)) return candidate;
    }
    if (!has_folder) return std::nullopt;
    // The last resort, as it walks the whole folder tree and reads picture headers.
    return pick_by_shape(folder, kind);
}

std::optional<fs::path> find_art(const std::optional<fs::path>& steam_root, const fs::path& cache,
                                 std::string_view app_id, Kind kind, bool allow_download, double timeout,
                                 const SteamHosts& hosts) {
    if (!base::text::all_digits(app_id)) return std::nullopt;
    if (auto local = local_art(steam_root, app_id, kind)) return local;
    const fs::path cached = cached_art(cache, app_id, kind);
    // Comes before the download switch, so a picture fetched earlier is still found when downloads
    // are off.
    if (base::files::exists(cached)) return cached;
    if (!allow_download) return std::nullopt;
    return download_art(cache, app_id, kind, timeout, hosts);
}

std::optional<fs::path> download_art(const fs::path& cache, std::string_view app_id, Kind kind, double timeout,
                                     const SteamHosts& hosts) {
    if (!base::text::all_digits(app_id)) return std::nullopt;
    const fs::path destination = cached_art(cache, app_id, kind);
    fs::path marker = destination;
    // The marker sits beside the picture: "123_library_hero.jpg" has "123_library_hero.notfound".
    marker.replace_extension(".notfound");
    if (base::files::exists(destination)) return destination;
    // Tested after the destination, so a picture that is present is returned whatever its marker
    // says.
    if (marker_blocks(marker)) return std::nullopt;
    base::files::make_folder(cache, "the art folder");

    // Stores the first picture that arrives. WebP is turned down because the destination's name is
    // fixed to ".jpg". A failed write is not caught here: it reaches the caller and no marker is
    // left.
    const auto try_addresses = [&](const std::vector<std::string>& urls) -> bool {
        for (const auto& url : urls) {
            if (const auto picture = fetch_picture(url, timeout, false)) {
                base::files::write_atomic(destination, picture->first);
                return true;
            }
        }
        return false;
    };
    // The right side runs only if the plain addresses all failed, which saves the store query in
    // the usual case. The timeout applies to each request, so the whole call can take several
    // times as long.
    if (try_addresses(hosts.cdn_urls(app_id, kind)) || try_addresses(store_urls(app_id, kind, timeout, hosts))) {
        return destination;
    }
    touch_marker(marker);
    return std::nullopt;
}

std::optional<fs::path> download_url(const fs::path& cache, std::string_view key, Kind kind, const std::string& url,
                                     double timeout) {
    // This exact text decides the file name. Changing the separator, the order or the words from
    // kind_text would orphan every picture already cached this way.
    const std::string text = std::string(key) + "|" + std::string(kind_text(kind)) + "|" + url;
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha1);
    // The first 20 of 40 hex digits, or 80 bits of the hash.
    const std::string stem = digest.toHex().left(20).toStdString();

    std::error_code ec;
    // The format is not known until the data arrives, so each extension that picture_extension can
    // return is looked for. A format added to the signature table must be added here as well, or
    // it would be downloaded every time.
    for (const char* extension : {".jpg", ".png", ".webp"}) {
        const fs::path existing = cache / (stem + extension);
        if (fs::exists(existing, ec)) return existing;
    }
    const fs::path marker = cache / (stem + ".notfound");
    if (marker_blocks(marker)) return std::nullopt;
    // Outside the try block below, so a folder that cannot be created throws instead of counting
    // as not found.
    base::files::make_folder(cache, "the art folder");
    if (const auto picture = fetch_picture(url, timeout, true)) {
        const fs::path destination = cache / (stem + std::string(picture->second));
        try {
            base::files::write_atomic(destination, picture->first);
            return destination;
        } catch (const Error&) {
            // A picture that cannot be stored counts as not found.
        }
    }
    touch_marker(marker);
    return std::nullopt;
}

}  // namespace kestrune::online::covers
