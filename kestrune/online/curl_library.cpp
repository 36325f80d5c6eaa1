/*
 * Binds libcurl at run time and keeps the outcome, either a full table of functions or the reason
 * there is none. Both public functions read that one stored outcome and differ only in how they
 * report a failure: curl() throws, curl_load_failure() returns the text. Whichever is called first
 * does the loading.
 */
#include "kestrune/online/curl_library.h"

#include "kestrune/base/error.h"

#include <dlfcn.h>

#include <variant>

namespace kestrune::online::https {

namespace {

using Loaded = std::variant<CurlLibrary, std::string>;  // the functions, or why they are missing

// The function type comes from the field passed in, so the untyped symbol is cast to the signature
// libcurl's own header declares. False leaves the field null.
template <typename Function>
bool find(void* handle, const char* name, Function& out) {
    out = reinterpret_cast<Function>(::dlsym(handle, name));
    return out != nullptr;
}

Loaded load() {
    // Kept loaded for good: libcurl and its TLS library must not be unloaded while any
    // handle or thread may still use them.
    void* handle = ::dlopen(CURL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    // The loader may have no message to give, and a std::string must not be built from null; the
    // library name stands in.
    if (!handle) {
        const char* error = ::dlerror();
        return std::string(error ? error : CURL_LIBRARY_NAME);
    }
    // The chain stops at the first missing function and leaves the later fields null, so an
    // incomplete table is never returned. A function added to CurlLibrary needs its own lookup
    // here, or its pointer stays null.
    CurlLibrary lib{};
    const bool complete = find(handle, "curl_global_init", lib.global_init) &&
                          find(handle, "curl_version_info", lib.version_info) &&
                          find(handle, "curl_easy_init", lib.easy_init) && find(handle, "curl_easy_setopt", lib.easy_setopt) &&
                          find(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
                          find(handle, "curl_easy_strerror", lib.easy_strerror) &&
                          find(handle, "curl_easy_cleanup", lib.easy_cleanup) && find(handle, "curl_multi_init", lib.multi_init) &&
                          find(handle, "curl_multi_add_handle", lib.multi_add_handle) &&
                          find(handle, "curl_multi_remove_handle", lib.multi_remove_handle) &&
                          find(handle, "curl_multi_perform", lib.multi_perform) &&
                          find(handle, "curl_multi_info_read", lib.multi_info_read) &&
                          find(handle, "curl_multi_poll", lib.multi_poll) &&
                          find(handle, "curl_multi_cleanup", lib.multi_cleanup) &&
                          find(handle, "curl_slist_append", lib.slist_append) &&
                          find(handle, "curl_slist_free_all", lib.slist_free_all);
    if (!complete) return std::string(CURL_LIBRARY_NAME) + " is too old: it lacks functions Kestrune needs";
    return lib;
}

// Loaded once; a function-local static makes that safe when the first requests come from
// several threads at once.
const Loaded& loaded() {
    static const Loaded once = load();
    return once;
}

}  // namespace

// A failed load is remembered like a successful one: later calls throw the same reason without
// trying again. The reference stays valid because the stored outcome is static.
const CurlLibrary& curl() {
    const Loaded& found = loaded();
    if (const auto* why = std::get_if<std::string>(&found)) {
        throw Error("The web access library could not be loaded (" + *why + ").");
    }
    return std::get<CurlLibrary>(found);
}

std::optional<std::string> curl_load_failure() {
    const Loaded& found = loaded();
    if (const auto* why = std::get_if<std::string>(&found)) return *why;
    return std::nullopt;
}

}  // namespace kestrune::online::https
