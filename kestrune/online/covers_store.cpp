/*
 * Works out the addresses where a Steam app's pictures may be found; the pictures themselves are
 * not fetched here. SteamHosts::cdn_urls builds fixed addresses from the app id alone, while
 * store_urls asks the store for the app's item and lets asset_urls turn its asset fields into
 * addresses. When the item yields none, parent_of names another app and the same two steps run
 * once more for that one. Failures along the store path end as an empty list, not as an exception.
 */
#include "kestrune/online/covers.h"

#include "kestrune/base/json_parse.h"
#include "kestrune/base/json_read.h"
#include "kestrune/base/text.h"
#include "kestrune/online/https_client.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace kestrune::online::covers {

namespace {

using Json = nlohmann::json;

// The store item's asset fields for each kind, best first.
std::vector<std::string> asset_keys(Kind kind) {
    if (kind == Kind::cover) return {"library_capsule_2x", "library_capsule"};
    return {"library_hero_2x", "library_hero"};
}

// The store query carries the id as a 64-bit number; 18 digits always fit.
bool fits_store_query(std::string_view app_id) { return app_id.size() <= 18 && base::text::all_digits(app_id); }

// A set parent id: a non-zero number or a non-empty text.
std::optional<std::string> set_id(const Json& value) {
    // A number becomes its decimal text, so 480 and "480" give the same id. Null, booleans and
    // fractions count as not set.
    if (value.is_number_integer() || value.is_number_unsigned()) {
        if (value.get<long long>() == 0) return std::nullopt;
        return value.dump();
    }
    if (value.is_string() && !value.get<std::string>().empty()) return value.get<std::string>();
    return std::nullopt;
}

// The store's record of the app, or an empty object on any failure.
Json store_item(std::string_view app_id, double timeout, const SteamHosts& hosts) {
    // Checked before the number conversion below; an id that does not fit costs no request.
    if (!fits_store_query(app_id)) return Json::object();
    try {
        const nlohmann::ordered_json query = {
            {"ids", {{{"appid", std::stoull(std::string(app_id))}}}},
            {"context", {{"language", "english"}, {"country_code", "US"}}},
            {"data_request", {{"include_assets", true}, {"include_basic_info", true}}},
        };
        // The ordered type keeps the fields in the order written here. The JSON travels inside the
        // address, so its quotes and braces must be percent-encoded.
        const QByteArray text = QByteArray::fromStdString(query.dump());
        const std::string url = hosts.store_api() + "?input_json=" + QUrl::toPercentEncoding(text).toStdString();
        const Json answer = base::json::parse_or_throw<Json>(https::urlopen(url, timeout).read_all(STORE_CEILING));
        const Json& items = json_member(json_member(answer, "response"), "store_items");
        // Returned as a copy, which outlives the parsed answer it came from.
        if (items.is_array() && !items.empty() && items[0].is_object()) return items[0];
    } catch (const std::exception&) {
        // Any failure means no store item.
    }
    return Json::object();
}

}  // namespace

// Both addresses share one tail and differ only in the host part in front; the store-asset host
// comes first. The host strings must end in "/", as nothing is put between the parts.
std::vector<std::string> SteamHosts::cdn_urls(std::string_view app_id, Kind kind) const {
    const std::string tail = "steam/apps/" + std::string(app_id) + "/" + std::string(base_name(kind)) + ".jpg";
    return {store_assets + "store_item_assets/" + tail, old_content + tail};
}

std::string SteamHosts::store_api() const { return web_api + "IStoreBrowseService/GetItems/v1/"; }

std::string SteamHosts::asset_host() const { return store_assets + "store_item_assets/"; }

// The item gives one pattern and a file name per asset field. With the pattern "a/${FILENAME}?t=1"
// and the name "b.jpg" the result is the asset host followed by "a/b.jpg". A missing or unusable
// pattern gives an empty list; a missing or empty field is just skipped, so the best-first order
// holds.
std::vector<std::string> asset_urls(const Json& item, Kind kind, const SteamHosts& hosts) {
    const Json& assets = json_member(item, "assets");
    const Json& format = json_member(assets, "asset_url_format");
    if (!format.is_string()) return {};
    const std::string pattern = format.get<std::string>();
    const std::string placeholder = "${FILENAME}";
    if (pattern.find(placeholder) == std::string::npos) return {};

    std::vector<std::string> urls;
    for (const auto& key : asset_keys(kind)) {
        const Json& value = json_member(assets, key);
        if (!value.is_string() || value.get<std::string>().empty()) continue;
        const std::string& file_name = value.get_ref<const std::string&>();
        std::string address = pattern;
        // The search resumes behind the inserted name, so a name that itself contains the
        // placeholder cannot make this loop endless.
        for (auto at = address.find(placeholder); at != std::string::npos; at = address.find(placeholder, at + file_name.size())) {
            address.replace(at, placeholder.size(), file_name);
        }
        // Drops the query part; without a "?" the whole text stays.
        address = address.substr(0, address.find('?'));
        urls.push_back(hosts.asset_host() + address);
    }
    return urls;
}

// The related-items entry wins; the basic info is read only when that one is not set.
std::optional<std::string> parent_of(const Json& item) {
    if (auto id = set_id(json_member(json_member(item, "related_items"), "parent_appid"))) return id;
    return set_id(json_member(json_member(item, "basic_info"), "parent_appid"));
}

std::vector<std::string> store_urls(std::string_view app_id, Kind kind, double timeout, const SteamHosts& hosts) {
    try {
        const Json item = store_item(app_id, timeout, hosts);
        auto urls = asset_urls(item, kind, hosts);
        if (!urls.empty()) return urls;
        // A playtest, demo or DLC without pictures of its own borrows its game's, one level up.
        const auto parent = parent_of(item);
        // An item naming itself as parent would only repeat the same query. The time-out applies
        // to each of the two requests separately.
        if (parent && *parent != app_id) return asset_urls(store_item(*parent, timeout, hosts), kind, hosts);
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace kestrune::online::covers
