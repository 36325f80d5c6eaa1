/*
 * Turns a Lutris installation on disk into game rows, setting values and runtime names. A database
 * path goes through the table reader, straight or by way of a temporary copy, and comes back as
 * JSON rows that are then filtered down to games that can be handled. Settings are looked up in
 * the game's own configuration, then the runner's file, then the system file, and the first value
 * that is not null wins. A scan object caches the two shared files and the Proton lookups. The
 * free functions for one lookup build such a scan for each call, while the build listing keeps one
 * throughout.
 */
#include "kestrune/lutris/lutris.h"

#include "kestrune/base/diag.h"
#include "kestrune/base/files.h"
#include "kestrune/lutris/yaml.h"
#include "kestrune/base/paths.h"
#include "kestrune/launch/proton_class.h"
#include "kestrune/base/text.h"

#include <QString>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <cctype>

namespace kestrune::lutris {

namespace {

using base::text::lower;

// Columns of the "games" table that a row carries, in this order, when the table has them.
const std::vector<std::string> COLUMNS = {"id",        "name",     "slug",     "runner",     "configpath", "installed",
                                          "service",   "directory", "platform", "lastplayed", "playtime",
                                          "installed_at"};

// How long SQLite waits on a lock before giving up. A read that fails as locked is tried once
// more, so a file that stays locked holds the caller for about 2 × 2000 ms = 4 seconds.
constexpr int BUSY_TIMEOUT_MS = 2000;

// Text columns may hold bytes that are not UTF-8; they are repaired so the row can be
// turned into JSON text later.
std::string column_text(sqlite3_stmt* stmt, int column) {
    // The order matters: asking for the text first may convert the value to UTF-8, and the byte
    // count asked for afterwards is then that of the converted text. The count also keeps text
    // with a zero byte inside whole.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (!bytes) return {};
    return QString::fromUtf8(bytes, size).toStdString();
}

// Keeps the type SQLite stored for this very row, since a column's declared type does not bind its
// values. NULL and blobs both become JSON null, which text_of later reads as empty text.
Json column_value(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
        case SQLITE_TEXT: return column_text(stmt, column);
        default: return nullptr;
    }
}

class Database {
public:
    // Lutris's own file is only ever opened read-only; a private copy may be opened for
    // writing, which a log without its index ("-shm") needs to be read at all.
    explicit Database(const fs::path& file, bool private_copy = false) {
        // In a "file:" URI the characters "?", "#" and "%" have a meaning of their own, so a path
        // holding them must be escaped or SQLite would open another name. "/my games/a?.db"
        // becomes "/my%20games/a%3F.db"; the slashes are left alone.
        const QByteArray path = QUrl::toPercentEncoding(QString::fromStdString(file.string()), QByteArrayLiteral("/"));
        const std::string uri = "file:" + path.toStdString() + (private_copy ? "" : "?mode=ro");
        const int flags = (private_copy ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI;
        rc_ = sqlite3_open_v2(uri.c_str(), &db_, flags, nullptr);
        if (rc_ == SQLITE_OK) sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    }
    // SQLite usually hands out a handle even when opening fails, so it is closed whatever rc_
    // says; closing a null handle does nothing.
    ~Database() { sqlite3_close_v2(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    // The handle's message has more detail, but without a handle only the result code is left to
    // describe.
    std::string error() const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_); }
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// Owns one prepared statement. It must go before the Database it was made from, which declaring it
// after the Database ensures.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// When error is set, rows is empty: a read that breaks off half way drops the rows it already had.
struct Rows {
    std::vector<Json> rows;
    std::optional<std::string> error;
    bool locked = false;
};

// Whether the database keeps its changes in a write-ahead log ("-wal" beside it): the header's
// read and write versions are 2. Opening such a file, even read-only, makes SQLite create the
// "-wal" and "-shm" files in Lutris's folder when they are missing.
bool uses_wal(const fs::path& db_file) {
    if (!base::files::is_regular(db_file)) return false;
    std::ifstream in(db_file, std::ios::binary);
    char head[20] = {};
    // A file shorter than 20 bytes, an empty one included, cannot hold the header fields checked
    // below and counts as having no log.
    if (!in.read(head, sizeof head)) return false;
    // The length 16 is given so that the zero byte ending the signature is compared too. Bytes 18
    // and 19 are the write and read versions.
    return std::string_view(head, 16) == std::string_view("SQLite format 3\0", 16) && head[18] == 2 && head[19] == 2;
}

// A folder of our own that is removed with everything in it when it goes.
class PrivateFolder {
public:
    PrivateFolder() {
        // mkdtemp writes the name it chose over the six X's, so it needs a string it may change.
        // If it fails, path_ stays empty, which is what callers test for.
        std::string pattern = (fs::temp_directory_path() / "kestrune-lutris-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PrivateFolder() {
        // The error code overload is used so that a file that cannot be removed does not throw out
        // of a destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

Rows read_games_table_at(const fs::path& db_file, bool private_copy);

Rows read_games_table(const fs::path& db_file) {
    if (!uses_wal(db_file)) return read_games_table_at(db_file, false);
    // Read through a private copy of the database and its log, so Lutris's folder is left
    // exactly as it was.
    const PrivateFolder folder;
    if (folder.path().empty()) return {{}, std::string("no private folder could be made to read it in"), false};
    const fs::path copy = folder.path() / "pga.db";
    try {
        base::files::copy_file(db_file, copy);
        // SQLite finds a log only by the database's full name plus "-wal", so the copy's log must
        // be called "pga.db-wal". Without it, changes not yet moved into the main file would be
        // missing from the list.
        const fs::path wal = db_file.string() + "-wal";
        if (base::files::is_regular(wal)) base::files::copy_file(wal, copy.string() + "-wal");
    } catch (const std::exception& error) {
        return {{}, std::string(error.what()), false};
    }
    // The Database inside is closed before this returns, and only afterwards does folder delete
    // the copy under it.
    return read_games_table_at(copy, true);
}

Rows read_games_table_at(const fs::path& db_file, bool private_copy) {
    Rows result;
    Database db(db_file, private_copy);
    if (!db.ok()) {
        result.error = db.error();
        return result;
    }
    std::vector<std::string> present;
    {
        // SQLite opens files lazily, so a locked or damaged file may first show itself here and
        // not when the Database is made. Column 1 of each result row is the column's name.
        Statement info(db.handle(), "PRAGMA table_info(games)");
        if (!info.ok()) {
            result.error = db.error();
            return result;
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) present.push_back(column_text(info.get(), 1));
        if (rc != SQLITE_DONE) {
            result.error = db.error();
            return result;
        }
    }
    // For a table that does not exist, table_info gives no rows and no error, so the missing table
    // has to be reported by hand.
    if (present.empty()) {
        result.error = "no such table: games";
        return result;
    }
    std::vector<std::string> wanted;
    // Going through COLUMNS, not through what the table has, fixes the order: a table with "slug"
    // before "id" still gives "id" first.
    for (const auto& column : COLUMNS) {
        if (std::find(present.begin(), present.end(), column) != present.end()) wanted.push_back(column);
    }
    if (wanted.empty()) return result;
    std::string sql = "SELECT ";
    // With "id" and "name" this gives SELECT "id", "name" FROM games. SQLite may take a
    // double-quoted name that matches no column as plain text, which is another reason to ask only
    // for columns found above.
    for (std::size_t i = 0; i < wanted.size(); ++i) sql += (i ? ", \"" : "\"") + wanted[i] + "\"";
    sql += " FROM games";
    Statement select(db.handle(), sql);
    if (!select.ok()) {
        result.error = db.error();
        return result;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        Json row = Json::object();
        // Result column i belongs to wanted[i] because the SELECT was built from the same list in
        // the same order.
        for (std::size_t i = 0; i < wanted.size(); ++i) row[wanted[i]] = column_value(select.get(), static_cast<int>(i));
        result.rows.push_back(std::move(row));
    }
    // Anything but SQLITE_DONE means the loop stopped early. A partial list would look as if the
    // other games had been removed, so none is returned.
    if (rc != SQLITE_DONE) {
        result.error = db.error();
        result.rows.clear();
    }
    return result;
}

// Rows carries only SQLite's message, so a lock is recognised by its wording, for the whole
// database or for one table.
bool is_locked(const std::string& error) {
    return error.find("database is locked") != std::string::npos || error.find("database table is locked") != std::string::npos;
}

// The column may hold a number or text. As text only "1" and "true", in any case, count, so "yes"
// means not installed.
bool installed(const Json& value) {
    if (value.is_string()) {
        const std::string text = lower(value.get<std::string>());
        return text == "1" || text == "true";
    }
    return truthy(value);
}

// A null counts as not set, so the cascade goes on to the next file, while false, 0 and empty text
// are answers and stop it. The value is returned as a copy because sec ends with this call.
std::optional<Json> value_in(const Json& cfg, std::string_view section, std::string_view key) {
    const Json sec = section_of(cfg, section);
    const auto it = sec.find(std::string(key));
    if (it == sec.end() || it->is_null()) return std::nullopt;
    return *it;
}

// The runner name becomes part of a path, so one that is not a plain file name reads no file. The
// empty object then lets the cascade fall through to the system file.
Json runner_config(const LutrisInstall& inst, std::string_view runner) {
    if (!base::files::is_plain_file_name(runner)) return Json::object();
    return read_yaml(inst.config_dir / "runners" / (std::string(runner) + ".yml"));
}

}  // namespace

std::vector<LutrisInstall> candidates() {
    const fs::path home = base::paths::home_dir();
    const fs::path flatpak = home / ".var" / "app" / "net.lutris.Lutris";
    // Lutris keeps its settings under $XDG_CONFIG_HOME and its database and builds under
    // $XDG_DATA_HOME; a Flatpak Lutris always in its sandbox folders.
    return {{base::paths::xdg_config_home() / "lutris", base::paths::xdg_data_home() / "lutris"},
            {flatpak / "config" / "lutris", flatpak / "data" / "lutris"}};
}

std::optional<LutrisInstall> find_install() {
    // Taken by value, as the configuration folder may be replaced before it is returned.
    for (auto inst : candidates()) {
        if (!base::files::is_regular(inst.db())) continue;
        if (!base::files::is_dir(inst.config_dir)) inst.config_dir = inst.data_dir;
        return inst;
    }
    return std::nullopt;
}

std::vector<Json> list_games(const LutrisInstall& inst) { return read_game_list(inst).games; }

GameList read_game_list(const LutrisInstall& inst) {
    GameList out;
    Rows table = read_games_table(inst.db());
    // Another program in the middle of a long write: one more wait before giving up.
    if (table.error && is_locked(*table.error)) table = read_games_table(inst.db());
    // Every failure leaves the list empty and is logged, but only a lock also gives the caller a
    // sentence to show.
    if (table.error) {
        diag("[lutris] could not read the game list: " + *table.error);
        if (is_locked(*table.error)) {
            out.locked = "Lutris's game list (" + inst.db().string() +
                         ") is locked by another program, so Lutris's games could not be listed; try again once Lutris is done.";
        }
        return out;
    }
    std::vector<Json>& games = out.games;
    for (auto& row : table.rows) {
        if (!installed(row.value("installed", Json()))) continue;
        const Json runner = row.value("runner", Json());
        // The type is tested first because get would throw on a runner that is null or a number.
        if (!runner.is_string() || std::find(RUNNERS.begin(), RUNNERS.end(), runner.get<std::string>()) == RUNNERS.end()) {
            continue;
        }
        const std::string configpath = text_of(row.value("configpath", Json()));
        if (configpath.empty()) continue;
        if (!config_file(inst, configpath)) {
            diag("[lutris] " + base::text::one_line(text_of(row.value("name", Json()))) + ": its configpath " + Json(configpath).dump() +
                 " would leave the games folder, so its settings are not read or saved.");
        }
        games.push_back(std::move(row));
    }
    return out;
}

// The configpath is checked here before it is joined to a path, so callers must handle the absent
// result and not build the path themselves. "mygame-17" gives games/mygame-17.yml.
std::optional<fs::path> config_file(const LutrisInstall& inst, std::string_view configpath) {
    if (!base::files::is_plain_file_name(configpath)) return std::nullopt;
    return inst.config_dir / "games" / (std::string(configpath) + ".yml");
}

Json read_yaml(const fs::path& path) { return read_data(path); }

Json game_config(const LutrisInstall& inst, const Json& row) {
    const auto path = config_file(inst, text_of(row.value("configpath", Json())));
    return path ? read_yaml(*path) : Json::object();
}

Json cascaded(const LutrisInstall& inst, std::string_view runner, const Json& game_cfg, std::string_view section,
              std::string_view key, const Json& fallback) {
    // The scan lives for this one call, so the files it needs are read again each time. Code that
    // looks up many values should keep a RuntimeScan of its own.
    return RuntimeScan(inst, std::nullopt).cascaded(runner, game_cfg, section, key, fallback);
}

// The order is also the order in which wine_builds lists what it finds. That function skips the
// first folder by comparing paths, so both must build it the same way.
std::vector<fs::path> proton_dirs(const LutrisInstall& inst, const std::optional<fs::path>& steam_root) {
    std::vector<fs::path> dirs = {inst.data_dir / "runners" / "wine", inst.data_dir / "runners" / "proton"};
    if (steam_root) {
        dirs.push_back(*steam_root / "compatibilitytools.d");
        dirs.push_back(*steam_root / "steamapps" / "common");
    }
    return dirs;
}

Runtime runtime_of(const LutrisInstall& inst, std::string_view runner, const Json& game_cfg,
                   const std::optional<fs::path>& steam_root) {
    return RuntimeScan(inst, steam_root).runtime_of(runner, game_cfg);
}

RuntimeScan::RuntimeScan(LutrisInstall inst, std::optional<fs::path> steam_root)
    : inst_(std::move(inst)), steam_root_(std::move(steam_root)) {}

const Json& RuntimeScan::runner_config(std::string_view runner) {
    auto found = runners_.find(runner);
    // The namespace is spelled out to reach the free function that reads the file; the plain name
    // would call this member again. Later insertions leave a map's elements in place, so
    // references handed out earlier stay valid.
    if (found == runners_.end()) found = runners_.emplace(std::string(runner), lutris::runner_config(inst_, runner)).first;
    return found->second;
}

const Json& RuntimeScan::system_config() {
    // A missing file is remembered as an empty object, so it is not looked for again during the
    // scan.
    if (!system_) system_ = read_yaml(inst_.config_dir / "system.yml");
    return *system_;
}

Json RuntimeScan::cascaded(std::string_view runner, const Json& game_cfg, std::string_view section, std::string_view key,
                           const Json& fallback) {
    // Each file is loaded only when the ones before it had no answer. With null in the game's
    // configuration and false in the runner's file the result is false, and neither system.yml nor
    // the fallback is used.
    if (auto v = value_in(game_cfg, section, key)) return *v;
    if (auto v = value_in(runner_config(runner), section, key)) return *v;
    if (auto v = value_in(system_config(), section, key)) return *v;
    return fallback;
}

Runtime RuntimeScan::runtime_of(std::string_view runner, const Json& game_cfg) {
    using launch::ToolVendor;
    if (runner == "linux") return {launch::Runtime::native, std::nullopt, ToolVendor::native};
    // The cascaded "wine" "version" (runner "wine"), or "ge-proton" when unset.
    std::string version = text_of(cascaded("wine", game_cfg, "wine", "version", nullptr));
    if (version.empty()) version = GE_PROTON_LATEST;
    // This name stands for whichever build is newest and not for a folder, so it is answered
    // without looking on disk.
    if (version == GE_PROTON_LATEST) return {launch::Runtime::proton, "GE-Proton (latest)", ToolVendor::ge};
    // The version names a folder; one that is not a plain name is never joined to a path.
    if (base::files::is_plain_file_name(version)) {
        // The entry starts as false and is searched for only when it is new, so a version that was
        // not found is remembered as well.
        auto [known, added] = proton_found_.try_emplace(version, false);
        if (added) {
            for (const auto& dir : proton_dirs(inst_, steam_root_)) {
                if (base::files::is_regular(dir / version / "proton")) {
                    known->second = true;
                    break;
                }
            }
        }
        if (known->second) {
            launch::proton::Vendor vendor = launch::proton::classify_proton(version).vendor;
            // The folder holds a proton program, so it is Proton even when its name says nothing
            // about who made it; such a build counts as Valve's.
            if (vendor == launch::proton::Vendor::unknown) vendor = launch::proton::Vendor::valve;
            return {launch::Runtime::proton, version, launch::tool_vendor_of(vendor)};
        }
    }
    // Reached for every version without a proton program, also one that is not installed at all:
    // nothing here checks that the Wine build exists.
    return {launch::Runtime::wine, version, ToolVendor::wine};
}

std::vector<WineBuild> wine_builds(const LutrisInstall& inst, bool system_wine, const std::optional<fs::path>& steam_root) {
    std::vector<WineBuild> builds = {{GE_PROTON_LATEST, "GE-Proton (latest)", launch::ToolVendor::ge}};
    if (system_wine) builds.push_back({"system", "system", launch::ToolVendor::wine});
    RuntimeScan scan(inst, steam_root);
    // A version already listed is skipped, so a build in both runners/proton and
    // compatibilitytools.d appears once, at its first place.
    const auto add = [&](const std::string& version) {
        const bool seen = std::any_of(builds.begin(), builds.end(), [&](const WineBuild& b) { return b.version == version; });
        if (seen) return;
        // What the game reads as once it names this build.
        const Json cfg = {{"wine", {{"version", version}}}};
        // Asking runtime_of with a configuration that names the build gives the same name and
        // vendor a game using it would show. The game's own value comes first in the cascade, so
        // the runner's and system files play no part.
        const Runtime runtime = scan.runtime_of("wine", cfg);
        builds.push_back({version, runtime.tool.value_or(version), runtime.vendor});
    };
    const fs::path wine_folder = inst.data_dir / "runners" / "wine";
    for (const auto& name : base::files::sorted_names(wine_folder)) {
        if (base::files::is_regular(wine_folder / name / "bin" / "wine") || base::files::is_regular(wine_folder / name / "proton")) add(name);
    }
    for (const auto& folder : proton_dirs(inst, steam_root)) {
        // Already covered above, where a plain Wine build with only bin/wine counts too.
        if (folder == wine_folder) continue;
        for (const auto& name : base::files::sorted_names(folder)) {
            if (base::files::is_regular(folder / name / "proton")) add(name);
        }
    }
    return builds;
}

bool default_gamemode(const LutrisInstall& inst, std::string_view runner, const Json& game_cfg,
                      bool gamemode_installed) {
    // GameMode being installed is only the fallback, so a false in any of the three files still
    // wins.
    return truthy(cascaded(inst, runner, game_cfg, "system", "gamemode", gamemode_installed));
}

std::optional<fs::path> cover_art(const LutrisInstall& inst, std::string_view slug, std::string_view kind) {
    if (kind != "cover" || slug.empty()) return std::nullopt;
    const std::string name(slug);
    const std::vector<fs::path> folders = {inst.data_dir / "coverart",
                                           base::paths::xdg_cache_home() / "lutris" / "coverart"};
    for (const auto& folder : folders) {
        for (const char* ext : {".jpg", ".png"}) {
            // Checked with the extension on, since that is the name used on disk. A slug that
            // fails ends the search, as it would be no better in the other folder.
            if (!base::files::is_plain_file_name(name + ext)) return std::nullopt;
            const fs::path file = folder / (name + ext);
            // Within a folder .jpg goes before .png, and both in the data folder go before the
            // cache. An empty file is passed over, so the next place gets its turn.
            if (base::files::is_nonempty_file(file)) return file;
        }
    }
    return std::nullopt;
}

std::string launch_url(std::int64_t id) { return "lutris:rungameid/" + std::to_string(id); }

std::string store_label(const Json& row) {
    // A missing or null service turns into empty text, which has no entry and so shows as
    // "Lutris"; "GOG" is looked up as "gog".
    const auto it = SERVICE_NAMES.find(lower(text_of(row.value("service", Json()))));
    return it == SERVICE_NAMES.end() ? "Lutris" : it->second;
}

std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    // dump writes 42 as "42" and 1.5 as "1.5". Null, lists and mappings fall through to empty
    // text.
    if (value.is_number()) return value.dump();
    return {};
}

}  // namespace kestrune::lutris
