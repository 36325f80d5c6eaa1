/*
 * Brings a folder of JSON profiles up to date from a repository listing fetched over https.
 * fetch_profiles reads the listing, profile_entries filters it down to usable names and addresses,
 * and each file is then fetched, checked and written before the next is requested. One end time is
 * fixed at the start and shared by every request. An error stops the run but leaves the files
 * already written, and local files absent from the listing are not removed.
 */
#include "kestrune/online/sync.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/error.h"
#include "kestrune/base/files.h"
#include "kestrune/base/json_parse.h"
#include "kestrune/base/text.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kestrune::online::sync {

namespace {

using Json = nlohmann::json;

struct Entry {
    std::string name;
    std::string url;
};

using Clock = std::chrono::steady_clock;

// Every address must be https, redirects included: the files land in the profiles folder and
// decide what "Optimize" writes into games. No request outlasts its own deadline or what is
// left of the whole download's.
std::string fetch(const std::string& url, double timeout, std::size_t ceiling, const Ceilings& ceilings, Clock::time_point ends) {
    // The steady clock is not moved by changes to the system time, so the time left only shrinks.
    const double left = std::chrono::duration<double>(ends - Clock::now()).count();
    if (left <= 0) {
        throw Error("The profile download did not finish within " + std::to_string(static_cast<int>(ceilings.whole_deadline)) +
                    " seconds, so it was given up; the profiles fetched so far are kept.");
    }
    https::Request request;
    request.url = url;
    request.timeout = timeout;
    // With 60 seconds allowed per request and 12 left overall, the request gets 12.
    request.deadline = std::min(ceilings.request_deadline, left);
    request.headers = HEADERS;
    request.https_only = true;
    return https::open(request).read_all(ceiling);
}

bool is_utf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily: turning its result into a QString is what runs the decoder, so
    // hasError() would find nothing without this line. Stateless makes a sequence cut off at the
    // end an error instead of one held back for more input.
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

// Names come from the network and become file names in the profiles folder: only plain
// names that stay inside it, and no hidden files.
bool is_safe_name(const std::string& name) { return base::files::is_plain_file_name(name) && name.front() != '.'; }

std::vector<Entry> profile_entries(const Json& listing) {
    if (!listing.is_array()) throw Error("The profile repository's listing is not a list of files.");
    std::vector<Entry> entries;
    for (const auto& item : listing) {
        if (!item.is_object() || item.value("type", Json()) != "file") continue;
        const Json name = item.value("name", Json());
        if (!name.is_string()) continue;
        const std::string text = name.get<std::string>();
        // Ending in ".json" means the name is not empty, so front() is valid. Names starting with
        // '_' are left out without a log line.
        if (!text.ends_with(".json") || text.front() == '_') continue;
        if (text.size() > MAX_NAME) {
            diag("[profiles] Skipped a listed file whose name is longer than " + std::to_string(MAX_NAME) + " bytes: " +
                 text.substr(0, 40) + "…");
            continue;
        }
        if (!is_safe_name(text)) {
            diag("[profiles] Skipped a listed file with an unsafe name: " +
                 name.dump(-1, ' ', true, Json::error_handler_t::replace));
            continue;
        }
        const Json url = item.value("download_url", Json());
        // Unlike an unusable name, a missing address ends the whole run, before any file is
        // written.
        if (!url.is_string()) throw Error("The profile repository gives no address for " + text + ".");
        entries.push_back({text, url.get<std::string>()});
    }
    return entries;
}

}  // namespace

Counts fetch_profiles(const fs::path& dest, const Status& status, double timeout, const std::string& api,
                      const Ceilings& ceilings, const Check& check) {
    const auto report = [&](const std::string& text) {
        if (status) status(text);
    };
    report("Connecting to GitHub…");
    const Clock::time_point ends =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ceilings.whole_deadline));
    const std::string listing_text = fetch(api, timeout, ceilings.listing, ceilings, ends);
    Json listing;
    try {
        // The empty message is never seen: the catch below gives bad UTF-8 and bad JSON the same
        // text.
        if (!is_utf8(listing_text)) throw Error("");
        listing = base::json::parse_or_throw<Json>(listing_text);
    } catch (const std::exception&) {
        throw Error("The profile repository's listing is not valid JSON.");
    }
    const std::vector<Entry> entries = profile_entries(listing);
    // Checked before the folder is made, so an empty listing leaves the disk untouched.
    if (entries.empty()) throw Error("No profile files found in the repository.");

    base::files::make_folder(dest, "the profiles folder");

    Counts counts;
    const std::size_t total = entries.size();
    for (std::size_t i = 0; i < total; ++i) {
        const Entry& entry = entries[i];
        report("Downloading " + base::text::shown_text(entry.name) + " (" + std::to_string(i + 1) + "/" + std::to_string(total) + ")…");
        const std::string text = fetch(entry.url, timeout, ceilings.file, ceilings, ends);
        if (!is_utf8(text)) throw Error(entry.name + " from the profile repository is not valid UTF-8 text.");
        // Runs before the syntax check, so a file nested too deeply is reported with its own
        // reason.
        if (const auto deep = base::json::too_deep(text)) {
            throw Error(entry.name + " from the profile repository is not valid JSON: it " + *deep + ".");
        }
        if (!Json::accept(text)) throw Error(entry.name + " from the profile repository is not valid JSON.");
        // JSON that is no profile would only be refused at every start: it is not stored.
        if (const auto problem = check ? check(text) : std::nullopt) {
            diag("[profiles] Skipped " + entry.name + " from the profile repository: " + *problem);
            continue;
        }

        const fs::path local = dest / entry.name;
        std::error_code ec;
        // symlink_status does not follow links, so even a dangling link counts as existing and is
        // reported as changed, not added.
        const bool existed = fs::exists(fs::symlink_status(local, ec));
        // Identical content is neither rewritten nor counted. A file that cannot be read compares
        // unequal and is written anew.
        if (existed && base::files::read_file(local) == text) continue;
        base::files::write_atomic(local, text);
        ++(existed ? counts.changed : counts.added);
    }
    return counts;
}

}  // namespace kestrune::online::sync
