// The signature file: DER PKCS#7 signedData holding the signed bytes, SHA-256,
// the signer's certificate alone.
#pragma once

#include <ctime>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "common/FileModeLimit.h"

enum class SignResult {
    Signed,
    // The file to sign is no regular file, cannot be opened or read to its
    // end, or changed meanwhile.
    InputUnreadable,
    SigningFailed,  // no signature: key does not fit the certificate, token refused, ...
    OutputFailed    // the signature file could not be written whole; the old one stays
};

// Signs the bytes of inputPath exactly as they are and writes the result to
// outputPath whole or not at all (common/AtomicFile.h): until the new
// signature file is complete, the old one stays as it was. The key is only
// used, never exported, so a key that lives on a token works the same way.
// The file is read once as it is digested and written, never held in memory,
// so its size is not limited; only when the structure's head comes out other
// than foreseen is it read a second time, and bytes that differ between the
// two readings sign nothing. A new signature file gets at most the permission
// bits modeLimit. signingTime goes into the signed attributes. On
// InputUnreadable and OutputFailed, error (if given) receives the system's
// reason (errno), or 0 when there is none.
SignResult signFile(X509* cert, EVP_PKEY* key, const std::string& inputPath,
                    const std::string& outputPath, mode_t modeLimit = kNoFileModeLimit,
                    std::time_t signingTime = std::time(nullptr), int* error = nullptr);
