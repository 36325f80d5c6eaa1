#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

// libcurl, loaded the first time the program goes online instead of at every start. It brings
// two TLS libraries, Kerberos and LDAP with it, and loading those took about 20 ms of each
// start: of the window, of the self-test and of kestrunectl commands that never go online.
namespace kestrune::online::https {

// The libcurl functions the HTTPS client uses.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_version_info) version_info;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

// The shared library's name as the loader looks it up.
inline constexpr const char* CURL_LIBRARY_NAME = "libcurl.so.4";

// libcurl, loaded on the first call (from any thread) and kept for the life of the process.
// Throws kestrune::Error when it cannot be loaded.
const CurlLibrary& curl();

// Loads libcurl as `curl()` does. Gives the loader's reason when it cannot be loaded.
std::optional<std::string> curl_load_failure();

}  // namespace kestrune::online::https
