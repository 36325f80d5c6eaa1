/*
 * Runs one small check with a known answer for each component and collects the names of those that
 * fail, in table order. The checks share no state. report_missing_components turns the list into
 * lines for a file descriptor. A YAML error counts as a failed check, while an exception that
 * leaves another check ends the whole run and reaches the caller.
 */
#include "app/selfcheck.h"

#include "kestrune/base/files.h"
#include "kestrune/online/curl_library.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <yaml-cpp/yaml.h>
#include <zlib.h>

#include <functional>
#include <utility>

namespace kestrune::app::selfcheck {

namespace {

bool sha256_works() {
    return base::files::sha256_hex("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
}

bool json_works() { return nlohmann::json::parse(R"({"a":[1]})")["a"][0] == 1; }

bool yaml_works() {
    try {
        return YAML::Load("game:\n  exe: /x\n")["game"]["exe"].as<std::string>() == "/x";
    } catch (const YAML::Exception&) {
        return false;
    }
}

bool sqlite_works() {
    // An in-memory database needs no file. The handle is closed after a failed open too, since
    // SQLite may have allocated one; closing null does nothing.
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool https_works() {
    // Must come first: the version query below goes through the loaded library.
    if (online::https::curl_load_failure()) return false;
    const curl_version_info_data* info = online::https::curl().version_info(CURLVERSION_NOW);
    if (!info || !(info->features & CURL_VERSION_SSL)) return false;
    // The list ends with a null pointer. TLS support alone is not enough, as curl can be built
    // with the https protocol left out.
    for (const char* const* p = info->protocols; p && *p; ++p) {
        if (std::string(*p) == "https") return true;
    }
    return false;
}

bool crc32_works() {
    const char text[] = "123456789";
    // The length 9 leaves out the array's terminating zero, which would change the checksum.
    return crc32(0L, reinterpret_cast<const Bytef*>(text), 9) == 0xCBF43926UL;
}

}  // namespace

std::vector<std::string> missing_components() {
    const std::pair<const char*, std::function<bool()>> checks[] = {
        {"SHA-256 hashing", sha256_works}, {"JSON reader", json_works},        {"YAML reader and writer", yaml_works},
        {"SQLite reader", sqlite_works},   {"HTTPS client with TLS", https_works}, {"CRC-32", crc32_works},
    };
    std::vector<std::string> missing;
    for (const auto& [name, check] : checks) {
        if (!check()) missing.emplace_back(name);
    }
    return missing;
}

bool report_missing_components(int fd) {
    std::string lines;
    for (const auto& name : missing_components()) lines += name + "\n";
    // With nothing missing this writes an empty text. The closing "." is added by the child
    // process in main.cpp, and only after this has returned true.
    return base::files::write_all(fd, lines);
}

}  // namespace kestrune::app::selfcheck
