#include "submit/ConnectionShare.h"

#include <initializer_list>

curlptr::SharePtr makeConnectionShare() {
    const CurlLoad& curl = loadCurl();
    if (!curl.loaded) return {};
    curlptr::SharePtr share(curl.library.share_init());
    if (!share) return share;
    // One thread uses it, so no lock functions are needed.
    for (const curl_lock_data d :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
        if (curl.library.share_setopt(share.get(), CURLSHOPT_SHARE, d) != CURLSHE_OK) return {};
    return share;
}
