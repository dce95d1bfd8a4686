// A PKCS#12 file the user picks, any bytes, opened from memory as the file
// loader does, with the passwords the seeds were made with and a wrong one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "common/CryptoInit.h"
#include "cert/Pkcs12File.h"
#include "cert/Pkcs12Work.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
// The system's crypto library is not instrumented, so the fuzzer cannot see
// how far into a file it got. The error it stopped at tells: each outcome is
// made an edge of its own here, and inputs that reach a new one are kept.
// clang-format off
#define OUTCOME(n) case n: seen = n; break;
#define OUTCOME8(n) OUTCOME(n) OUTCOME(n + 1) OUTCOME(n + 2) OUTCOME(n + 3) \
                    OUTCOME(n + 4) OUTCOME(n + 5) OUTCOME(n + 6) OUTCOME(n + 7)
__attribute__((noinline)) void noteOutcome(Pkcs12Failure failure) {
    static volatile unsigned seen [[maybe_unused]];
    unsigned key = static_cast<unsigned>(failure);
    const unsigned long first = ERR_peek_error(), last = ERR_peek_last_error();
    key = key * 131 + ERR_GET_LIB(first);
    key = key * 131 + ERR_GET_REASON(first);
    key = key * 131 + ERR_GET_LIB(last);
    key = key * 131 + ERR_GET_REASON(last);
    switch (key % 128) {
        OUTCOME8(0) OUTCOME8(8) OUTCOME8(16) OUTCOME8(24) OUTCOME8(32) OUTCOME8(40)
        OUTCOME8(48) OUTCOME8(56) OUTCOME8(64) OUTCOME8(72) OUTCOME8(80) OUTCOME8(88)
        OUTCOME8(96) OUTCOME8(104) OUTCOME8(112) OUTCOME8(120)
    }
}
#undef OUTCOME8
#undef OUTCOME
// clang-format on
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The crypto library's state is kept to the end, not torn down at exit.
    // That teardown loses the legacy provider's context, a known leak which
    // the tests suppress by its full stack; the fuzzer's fast stack walk
    // cannot match it. Leaks of single inputs are still reported.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // As at the program's start: the legacy algorithms of older exports too.
    FUZZ_CHECK(initCryptoLibrary(), "crypto library");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const passwords[] = {"", "heslo", "Žluťoučký kůň 2025", "špatné"};
    for (const char* password : passwords) {
        const Pkcs12Result r = loadPkcs12FromMemory(data, size, password);
        FUZZ_CHECK(r.failure != Pkcs12Failure::CannotOpen, "nothing to open in memory");
        if (r.failure == Pkcs12Failure::None) {
            // What the program then signs with: a key and the certificate of that key.
            FUZZ_CHECK(r.contents.key && r.contents.cert, "success without key or certificate");
            FUZZ_CHECK(X509_check_private_key(r.contents.cert.get(), r.contents.key.get()) == 1,
                       "the certificate does not belong to the key");
            FUZZ_CHECK(ERR_peek_error() == 0, "errors left behind by a usable file");
        } else {
            FUZZ_CHECK(!r.contents.key && !r.contents.cert && !r.contents.others,
                       "contents kept after a failure");
        }
        // Only a file that asks for more than the limit is refused for it.
        FUZZ_CHECK((r.failure == Pkcs12Failure::TooManyIterations) ==
                       (r.iterations > kMaxPkcs12Iterations),
                   "iterations refused within the limit, or counted without refusal");
        noteOutcome(r.failure);
        ERR_clear_error();
    }
    return 0;
}
