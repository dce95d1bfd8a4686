// Owning pointers for libcurl objects.
#pragma once

#include <memory>

#include <curl/curl.h>

#include "common/FreeWith.h"

namespace curlptr {

inline void freeMulti(CURLM* m) {
    curl_multi_cleanup(m);
}

using EasyPtr = std::unique_ptr<CURL, FreeWith<CURL, curl_easy_cleanup>>;
using MultiPtr = std::unique_ptr<CURLM, FreeWith<CURLM, freeMulti>>;
inline void freeShare(CURLSH* s) {
    curl_share_cleanup(s);
}

using SharePtr = std::unique_ptr<CURLSH, FreeWith<CURLSH, freeShare>>;
using SlistPtr = std::unique_ptr<curl_slist, FreeWith<curl_slist, curl_slist_free_all>>;

}  // namespace curlptr
