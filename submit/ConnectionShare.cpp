#include "submit/ConnectionShare.h"

#include <initializer_list>

curlptr::SharePtr makeConnectionShare() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) return {};
    curlptr::SharePtr share(curl_share_init());
    if (!share) return share;
    // One thread uses it, so no lock functions are needed.
    for (const curl_lock_data d :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
        if (curl_share_setopt(share.get(), CURLSHOPT_SHARE, d) != CURLSHE_OK) return {};
    return share;
}
