/*
 * Turns release lists in GitHub's JSON form into installable builds and keeps the last good answer
 * per repository in a cache file. load_releases drives it: for each entry of REPOS it fetches and
 * parses a list, or falls back to the kept one, then merges everything newest first. On the way
 * in, an item survives only if it yields both an archive for this processor and a checksum file.
 * Cached items are written by to_json and read back by release_from_cache, so the key names of
 * those two must stay in step.
 */
#include "kestrune/online/proton_releases.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/text.h"
#include "kestrune/online/https_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <sstream>

namespace kestrune::online::proton_releases {

namespace {

using Json = nlohmann::json;
using base::text::lower;

// Used both to recognise an archive and to cut its ending off, so a format added here takes effect
// in is_archive and archive_stem alike.
constexpr std::array<std::string_view, 3> ARCHIVE_ENDINGS = {".tar.gz", ".tar.xz", ".tar.zst"};

bool is_archive(std::string_view name) {
    return std::any_of(ARCHIVE_ENDINGS.begin(), ARCHIVE_ENDINGS.end(), [&](std::string_view end) { return name.ends_with(end); });
}

// A missing key and a value of another type both give an empty string, so callers test for empty
// instead of catching type errors.
std::string text_of(const Json& item, const char* key) {
    const auto found = item.find(key);
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<Asset> assets_of(const Json& item) {
    std::vector<Asset> out;
    const auto list = item.find("assets");
    if (list == item.end() || !list->is_array()) return out;
    for (const auto& entry : *list) {
        if (!entry.is_object()) continue;
        Asset asset{text_of(entry, "name"), text_of(entry, "browser_download_url"), 0};
        // A missing, negative or fractional size leaves 0, which the installer takes as not known.
        if (const auto size = entry.find("size"); size != entry.end() && size->is_number_unsigned()) asset.size = size->get<std::uint64_t>();
        // Names become file names in a launcher's tool folder.
        if (!base::files::is_plain_file_name(asset.name) || asset.name.front() == '.' || asset.url.empty()) continue;
        out.push_back(std::move(asset));
    }
    return out;
}

// Proton-CachyOS publishes one archive per x86-64 level: "…-x86_64.tar.xz" for every
// processor and "…-x86_64_v3.tar.xz" for those with AVX2 (and the rest of that level).
std::optional<Asset> pick_archive(const std::vector<Asset>& assets, Vendor vendor, bool avx2) {
    std::vector<const Asset*> archives;
    for (const auto& asset : assets) {
        if (is_archive(asset.name)) archives.push_back(&asset);
    }
    // Other vendors' releases are not sorted by processor level: the first archive listed is
    // taken.
    if (vendor != Vendor::cachy) {
        if (archives.empty()) return std::nullopt;
        return *archives.front();
    }
    const Asset* generic = nullptr;
    const Asset* level3 = nullptr;
    for (const Asset* asset : archives) {
        const std::string name = lower(asset->name);
        const auto at = name.find("x86_64");
        if (at == std::string::npos) continue;
        // 6 is the length of "x86_64". For "…-x86_64_v3.tar.xz" the rest is "_v3.tar.xz"; for
        // "…-x86_64.tar.xz" it is ".tar.xz", which makes it the generic build. Other levels such
        // as "_v2" or "_v4" match neither branch, and names without "x86_64" were skipped above.
        const std::string rest = name.substr(at + 6);
        if (rest.starts_with("_v3")) {
            if (!level3) level3 = asset;
        } else if (!rest.starts_with("_v")) {
            if (!generic) generic = asset;
        }
    }
    // A release with only a v3 archive gives nothing on a processor without AVX2, and
    // release_from_json then drops it.
    if (avx2 && level3) return *level3;
    if (generic) return *generic;
    return std::nullopt;
}

std::optional<Asset> pick_checksum(const std::vector<Asset>& assets, const Asset& archive) {
    const std::string stem = archive_stem(archive.name);
    // The outer loop runs over the wanted names, so their order decides, not the order of the
    // assets. For GE-Proton9-20.tar.gz, "GE-Proton9-20.sha512sum" is tried first, and SHA-256
    // files only when no SHA-512 one is there.
    for (const std::string& wanted :
         {stem + ".sha512sum", archive.name + ".sha512sum", stem + ".sha256sum", archive.name + ".sha256sum"}) {
        for (const auto& asset : assets) {
            if (asset.name == wanted) return asset;
        }
    }
    return std::nullopt;
}

Json cache_read(const fs::path& file) {
    const auto text = base::files::read_file(file);
    if (!text) return Json::object();
    // With exceptions turned off, broken text parses to a discarded value. That is no object, so a
    // damaged cache reads as an empty one.
    Json doc = Json::parse(*text, nullptr, false);
    return doc.is_object() ? doc : Json::object();
}

std::optional<Release> release_from_cache(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const auto vendor = launch::proton::vendor_from_text(text_of(item, "vendor"));
    if (!vendor) return std::nullopt;
    const auto asset = [&](const char* key) {
        // The conditional yields a temporary in either case, and binding it to a const reference
        // keeps it alive until the lambda returns.
        const Json& a = item.contains(key) && item[key].is_object() ? item[key] : Json::object();
        Asset out{text_of(a, "name"), text_of(a, "url"), 0};
        if (a.contains("size") && a["size"].is_number_unsigned()) out.size = a["size"].get<std::uint64_t>();
        return out;
    };
    Release release{text_of(item, "tag"), text_of(item, "name"), *vendor, text_of(item, "published"), asset("archive"), asset("checksum")};
    if (release.name.empty() || release.archive.url.empty() || release.checksum.url.empty()) return std::nullopt;
    // The names are checked again because the file on disk may have changed since it was written,
    // and they end up in paths.
    if (!base::files::is_plain_file_name(release.name) || !base::files::is_plain_file_name(release.archive.name)) return std::nullopt;
    return release;
}

std::string fetch_list(const std::string& url, double timeout) {
    https::Request request;
    request.url = url;
    request.timeout = timeout;
    request.https_only = true;
    request.headers = {{"User-Agent", "Kestrune"}, {"Accept", "application/vnd.github+json"}};
    return https::open(request).read_all(LIST_CEILING);
}

}  // namespace

std::string archive_stem(std::string_view file_name) {
    for (std::string_view end : ARCHIVE_ENDINGS) {
        if (file_name.ends_with(end)) return std::string(file_name.substr(0, file_name.size() - end.size()));
    }
    return std::string(file_name);
}

bool has_avx2(std::string_view cpuinfo) {
    std::istringstream lines{std::string(cpuinfo)};
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("flags")) continue;
        // Without a colon the substring starts at the end of the line and holds no words.
        std::istringstream words(line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
        std::string word;
        while (words >> word) {
            // Whole words are compared, so "avx" or "avx512f" does not count.
            if (word == "avx2") return true;
        }
        // Only the first flags line is read; the lines for further processors are not looked at.
        return false;
    }
    return false;
}

bool machine_has_avx2() { return has_avx2(base::files::read_file("/proc/cpuinfo").value_or("")); }

std::optional<Release> release_from_json(const Json& item, Vendor vendor, bool avx2) {
    if (!item.is_object()) return std::nullopt;
    if (const auto draft = item.find("draft"); draft != item.end() && draft->is_boolean() && draft->get<bool>()) return std::nullopt;
    const auto assets = assets_of(item);
    const auto archive = pick_archive(assets, vendor, avx2);
    if (!archive) return std::nullopt;
    const auto checksum = pick_checksum(assets, *archive);
    if (!checksum) return std::nullopt;
    Release release;
    release.tag = text_of(item, "tag_name");
    // The name comes from the archive, not the tag, so the generic and the v3 build of one release
    // carry different names.
    release.name = archive_stem(archive->name);
    release.vendor = vendor;
    release.published = text_of(item, "published_at");
    release.archive = *archive;
    release.checksum = *checksum;
    return release;
}

nlohmann::ordered_json to_json(const Release& release) {
    const auto asset = [](const Asset& a) { return nlohmann::ordered_json{{"name", a.name}, {"url", a.url}, {"size", a.size}}; };
    return {{"tag", release.tag},
            {"name", release.name},
            {"vendor", launch::proton::vendor_text(release.vendor)},
            {"published", release.published},
            {"archive", asset(release.archive)},
            {"checksum", asset(release.checksum)}};
}

std::vector<Release> parse_releases(std::string_view text, Vendor vendor, bool avx2) {
    const Json doc = Json::parse(text, nullptr, false);
    // Text that is not JSON lands here as well, since a discarded value is no array.
    if (!doc.is_array()) throw Error("The release list is not a JSON list of releases.");
    std::vector<Release> out;
    for (const auto& item : doc) {
        // One unusable item is left out without failing the rest of the list.
        if (auto release = release_from_json(item, vendor, avx2)) out.push_back(std::move(*release));
    }
    return out;
}

std::string releases_url(const std::string& api, const Repo& repo) {
    std::string base = api;
    while (base.ends_with('/')) base.pop_back();
    return base + "/repos/" + repo.owner + "/" + repo.name + "/releases";
}

ReleaseList load_releases(const fs::path& cache_file, const std::string& api, bool network, double timeout,
                          std::optional<bool> avx2) {
    const bool level3 = avx2.value_or(machine_has_avx2());
    ReleaseList list;
    Json cache = cache_read(cache_file);
    bool cache_changed = false;
    const double now = static_cast<double>(std::time(nullptr));
    for (const auto& repo : REPOS) {
        const std::string url = releases_url(api, repo);
        // Kept by repository, so whatever address answered last is what is shown offline.
        const std::string key = repo.owner + "/" + repo.name;
        std::optional<std::vector<Release>> fresh;
        if (network) {
            try {
                fresh = parse_releases(fetch_list(url, timeout), repo.vendor, level3);
            } catch (const std::exception& e) {
                // The first failure is the one reported; later ones go to the log only. The loop
                // carries on, so one repository failing does not hide the other.
                if (list.error.empty()) list.error = e.what();
                diag("[proton] Could not fetch " + url + ": " + e.what());
            }
        }
        if (fresh) {
            nlohmann::ordered_json kept = nlohmann::ordered_json::array();
            for (const auto& release : *fresh) kept.push_back(to_json(release));
            // ordered_json and Json are different types, so the list crosses over as text. Only
            // this repository's key is replaced; the kept answers of others are written back as
            // they were.
            cache[key] = Json{{"fetched", now}, {"from", url}, {"releases", Json::parse(kept.dump())}};
            cache_changed = true;
            // The minimum is kept, so the age shown is that of the oldest part: an answer from
            // 1000 merged with one kept at 400 gives 400.
            list.fetched_at = list.fetched_at ? std::min(*list.fetched_at, now) : now;
            list.releases.insert(list.releases.end(), fresh->begin(), fresh->end());
            continue;
        }
        const Json& kept = cache.contains(key) && cache[key].is_object() ? cache[key] : Json::object();
        if (!kept.contains("releases") || !kept["releases"].is_array()) continue;
        list.from_cache = true;
        const double fetched = kept.contains("fetched") && kept["fetched"].is_number() ? kept["fetched"].get<double>() : 0;
        list.fetched_at = list.fetched_at ? std::min(*list.fetched_at, fetched) : fetched;
        // Kept items already hold the archive picked when they were fetched, so the AVX2 setting
        // plays no part here.
        for (const auto& item : kept["releases"]) {
            if (auto release = release_from_cache(item); release && release->vendor == repo.vendor) list.releases.push_back(std::move(*release));
        }
    }
    if (cache_changed) {
        try {
            base::files::make_folder(cache_file.parent_path(), "the data folder");
            base::files::write_atomic(cache_file, cache.dump(2));
        } catch (const Error& e) {
            // A cache that cannot be written is only logged; the list in hand is still returned.
            diag(std::string("[proton] Could not keep the release list: ") + e.what());
        }
    }
    // ISO 8601 times in one format sort correctly as text. Equal times keep the order of REPOS,
    // and releases without a time come last.
    std::stable_sort(list.releases.begin(), list.releases.end(),
                     [](const Release& a, const Release& b) { return a.published > b.published; });
    return list;
}

std::string age_text(double seconds) {
    const auto count = [](long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s") + " ago"; };
    // Each limit sits where rounding would reach the next unit: 90 seconds is "2 minutes ago",
    // 5400 is "2 hours ago", and 84600 (23.5 hours) is "1 day ago", so "24 hours ago" never
    // appears. A negative age reads "just now".
    if (seconds < 90) return "just now";
    if (seconds < 5400) return count(std::lround(seconds / 60), "minute");
    if (seconds < 84600) return count(std::lround(seconds / 3600), "hour");
    return count(std::lround(seconds / 86400), "day");
}

}  // namespace kestrune::online::proton_releases
