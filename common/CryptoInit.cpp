#include "common/CryptoInit.h"

#include <atomic>
#include <mutex>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {
std::atomic<bool> legacyLoaded{false};
}

bool initCryptoLibrary() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                     OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                                 nullptr) == 1;
        ERR_clear_error();
    });
    return ok;
}

bool loadLegacyAlgorithms() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        initCryptoLibrary();
        // Loading any provider explicitly switches off the implicit default
        // one, so the default is loaded again by hand. Both stay loaded for
        // the life of the process.
        OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
        ok = legacy != nullptr && deflt != nullptr;
        legacyLoaded = ok;
        ERR_clear_error();
    });
    return ok;
}

bool legacyAlgorithmsLoaded() {
    return legacyLoaded;
}
