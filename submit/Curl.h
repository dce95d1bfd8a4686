// Owning pointers for libcurl objects.
#pragma once

#include <memory>
#include <string>

#include "common/FreeWith.h"
#include "submit/CurlLibrary.h"

namespace curlptr {

// The deleters call through loadedCurl(), which aborts when the library is not loaded; a pointer
// that libcurl handed out implies that it is.
inline void freeEasy(CURL* e) {
    loadedCurl().easy_cleanup(e);
}
inline void freeMulti(CURLM* m) {
    loadedCurl().multi_cleanup(m);
}
inline void freeSlist(curl_slist* l) {
    loadedCurl().slist_free_all(l);
}
inline void freeUrl(CURLU* u) {
    loadedCurl().url_cleanup(u);
}
// For strings allocated by libcurl, which must go back to its own free function.
inline void freeText(char* p) {
    loadedCurl().free(p);
}

using EasyPtr = std::unique_ptr<CURL, FreeWith<CURL, freeEasy>>;
using MultiPtr = std::unique_ptr<CURLM, FreeWith<CURLM, freeMulti>>;
using SlistPtr = std::unique_ptr<curl_slist, FreeWith<curl_slist, freeSlist>>;
using UrlPtr = std::unique_ptr<CURLU, FreeWith<CURLU, freeUrl>>;
using TextPtr = std::unique_ptr<char, FreeWith<char, freeText>>;

// One part of a parsed URL; empty when it is absent.
inline std::string urlPart(CURLU* u, CURLUPart which) {
    char* raw = nullptr;
    // Any failure gives an empty string too, so callers cannot tell it from an absent part.
    if (loadedCurl().url_get(u, which, &raw, 0) != CURLUE_OK) return {};
    // Takes ownership before the copy, so the text is freed even if building the string throws.
    const TextPtr owned(raw);
    return raw ? raw : "";
}

}  // namespace curlptr
