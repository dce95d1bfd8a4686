// PKCS#12 files that ask for more key derivation than any real one: a normal
// file with its iteration counts set afterwards in the decoded structure and
// encoded again, so that no derivation of that count ever runs here.
#pragma once

#include <cstdint>
#include <vector>

#include "common/Ossl.h"

namespace testcerts {

enum class IterationsOf {
    Mac,             // the MAC's count (made anew with a small one first if it had none)
    EncryptedParts,  // each encrypted part's PBE or PBKDF2 count
    ShroudedKeys,    // each shrouded key's, also inside encrypted parts (scrypt: its
                     // parallelism)
};

// The file p12 (DER) with every count of `what` set to count. The MAC is made
// again over the changed content, with a count of 2048, unless its own count
// is the one set: the file is otherwise valid for password.
std::vector<unsigned char> withIterations(const std::vector<unsigned char>& p12, IterationsOf what,
                                          uint64_t count, const char* password);

// A valid file whose shrouded key lies inside an encrypted part (AES-256,
// PBKDF2 with 2048 iterations), as some exporters make them.
std::vector<unsigned char> makePkcs12KeyInEncryptedPart(X509* cert, EVP_PKEY* key,
                                                        const char* password);

// A valid file whose key is shrouded with PBES2 and scrypt (cost 1024, block
// size 8, parallelism 1), in a plain part.
std::vector<unsigned char> makePkcs12ScryptKey(X509* cert, EVP_PKEY* key, const char* password);

}  // namespace testcerts
