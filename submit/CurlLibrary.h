// libcurl, loaded the first time the program talks to the portal. Linked in,
// it would bring two dozen further libraries (a second TLS stack, Kerberos,
// LDAP, SSH, ...) into every start, though most starts never send.
#pragma once

#include <string>

#include <curl/curl.h>

// The entry points the program uses, typed as the headers declare them.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_version_info) version_info;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_free) free;
};

struct CurlLoad {
    bool loaded = false;
    CurlLibrary library{};  // set when loaded
    std::string error;      // why not, in the loader's words
};

// The system's libcurl, loaded and initialised on the first call; later
// calls return the same result.
const CurlLoad& loadCurl();

// The library once loaded: for code that already holds a libcurl object.
const CurlLibrary& loadedCurl();

// Loads the given library as libcurl, without keeping it for the program:
// what loadCurl() does, for other file names. A failure unloads it again.
CurlLoad loadCurlFrom(const char* soname);
