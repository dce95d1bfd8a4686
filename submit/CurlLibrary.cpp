#include "submit/CurlLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {
// The ABI the program is built against (libcurl's soname since 7.16).
constexpr const char* kCurlSoname = "libcurl.so.4";

std::string versionText(unsigned num) {
    return std::to_string(num >> 16) + "." + std::to_string((num >> 8) & 0xff) + "." +
           std::to_string(num & 0xff);
}

template <typename Fn>
bool bind(void* handle, const char* soname, const char* name, Fn& fn, std::string& error) {
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        if (error.empty()) error = std::string(soname) + " has no " + name;
        return false;
    }
    fn = reinterpret_cast<Fn>(symbol);
    return true;
}
}  // namespace

CurlLoad loadCurlFrom(const char* soname) {
    CurlLoad load;
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        load.error = why ? why : std::string("cannot load ") + soname;
        return load;
    }
    CurlLibrary* lib = &load.library;
    std::string error;
    bool ok = true;
#define TARNOVEL_BIND(field) ok = bind(handle, soname, "curl_" #field, lib->field, error) && ok
    TARNOVEL_BIND(global_init);
    TARNOVEL_BIND(version_info);
    TARNOVEL_BIND(easy_init);
    TARNOVEL_BIND(easy_cleanup);
    TARNOVEL_BIND(easy_setopt);
    TARNOVEL_BIND(easy_getinfo);
    TARNOVEL_BIND(easy_strerror);
    TARNOVEL_BIND(multi_init);
    TARNOVEL_BIND(multi_cleanup);
    TARNOVEL_BIND(multi_add_handle);
    TARNOVEL_BIND(multi_remove_handle);
    TARNOVEL_BIND(multi_perform);
    TARNOVEL_BIND(multi_info_read);
    TARNOVEL_BIND(multi_poll);
    TARNOVEL_BIND(slist_append);
    TARNOVEL_BIND(slist_free_all);
    TARNOVEL_BIND(url);
    TARNOVEL_BIND(url_cleanup);
    TARNOVEL_BIND(url_get);
    TARNOVEL_BIND(url_set);
    TARNOVEL_BIND(free);
#undef TARNOVEL_BIND
    if (ok) {
        // Options the program sets (the protocol list, for one) came with
        // the headers it was built with; an older library would refuse them.
        const curl_version_info_data* info = lib->version_info(CURLVERSION_NOW);
        if (!info || info->version_num < LIBCURL_VERSION_NUM) {
            error = std::string(soname) + " " + (info ? info->version : "?") +
                    " is older than libcurl " + versionText(LIBCURL_VERSION_NUM) +
                    ", which this program needs";
            ok = false;
        } else if (const CURLcode rc = lib->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
            error = std::string(soname) + ": " + lib->easy_strerror(rc);
            ok = false;
        }
    }
    if (!ok) {
        // A failed global_init leaves nothing to clean up.
        dlclose(handle);
        return CurlLoad{false, {}, error};
    }
    // Kept loaded for the life of the process, as a linked library would be.
    load.loaded = true;
    return load;
}

const CurlLoad& loadCurl() {
    static const CurlLoad load = loadCurlFrom(kCurlSoname);
    return load;
}

const CurlLibrary& loadedCurl() {
    const CurlLoad& load = loadCurl();
    if (!load.loaded) std::abort();  // no libcurl object can exist without it
    return load.library;
}
