// Owning pointers for libcurl objects.
#pragma once

#include <memory>

#include "common/FreeWith.h"
#include "submit/CurlLibrary.h"

namespace curlptr {

inline void freeEasy(CURL* e) {
    loadedCurl().easy_cleanup(e);
}
inline void freeMulti(CURLM* m) {
    loadedCurl().multi_cleanup(m);
}
inline void freeSlist(curl_slist* l) {
    loadedCurl().slist_free_all(l);
}

using EasyPtr = std::unique_ptr<CURL, FreeWith<CURL, freeEasy>>;
using MultiPtr = std::unique_ptr<CURLM, FreeWith<CURLM, freeMulti>>;
using SlistPtr = std::unique_ptr<curl_slist, FreeWith<curl_slist, freeSlist>>;

}  // namespace curlptr
