// Owning pointers for libcurl objects.
#pragma once

#include <memory>

#include <curl/curl.h>

namespace curlptr {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

inline void freeMulti(CURLM* m) {
    curl_multi_cleanup(m);
}

using EasyPtr = std::unique_ptr<CURL, Deleter<CURL, curl_easy_cleanup>>;
using MultiPtr = std::unique_ptr<CURLM, Deleter<CURLM, freeMulti>>;
using SlistPtr = std::unique_ptr<curl_slist, Deleter<curl_slist, curl_slist_free_all>>;

}  // namespace curlptr
