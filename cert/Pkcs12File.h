// Signing certificate and key from a PKCS#12 (".pfx") file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Ossl.h"

enum class Pkcs12Failure {
    None,
    CannotOpen,         // the file cannot be opened or read, or is no regular file
    NotPkcs12,          // its content is no DER PKCS#12 structure
    ParseFailed,        // wrong password (MAC check) or damaged content
    NoKey,              // parses, but holds no private key
    NoCertForKey,       // parses, but no certificate belongs to the key
    TooLarge,           // over kMaxPkcs12Size: no certificate file is that big; not read
    TooManyIterations,  // asks for more key derivation than kMaxPkcs12Iterations (no real
                        // file does); refused before any of it is done
};

// A PKCS#12 file holds a key and a few certificates: a few kilobytes.
constexpr size_t kMaxPkcs12Size = size_t{1} << 20;

struct Pkcs12Contents {
    ossl::EvpPkeyPtr key;
    ossl::X509Ptr cert;         // the certificate whose public key matches key
    ossl::X509StackPtr others;  // every other certificate of the file; may be null
};

struct Pkcs12Result {
    Pkcs12Failure failure = Pkcs12Failure::None;
    Pkcs12Contents contents;  // filled only when failure is None
    // CannotOpen: a folder, a FIFO, a device or a socket is no file to read
    // (notRegular); otherwise error holds the errno.
    bool notRegular = false;
    int error = 0;
    // TooManyIterations: the iterations the file asks for (cert/Pkcs12Work.h).
    uint64_t iterations = 0;
};

// Reads and unlocks the file. path is a file-system path; password is UTF-8,
// and an empty one opens files without a password too. Nothing is kept or
// written; on NotPkcs12 and ParseFailed the crypto library's error queue holds
// the reasons (and only those of this load), on CannotOpen the result does.
Pkcs12Result loadPkcs12(const std::string& path, const char* password);

// The same for a file's bytes already in memory (the file loader reads the
// file, then hands it here). CannotOpen does not occur.
Pkcs12Result loadPkcs12FromMemory(const unsigned char* der, size_t size, const char* password);

// The three failures after which the program gives up. A file that is too
// large or asks for too much work is refused without harm: the program goes
// on with what it had.
bool endsProgram(Pkcs12Failure failure);
