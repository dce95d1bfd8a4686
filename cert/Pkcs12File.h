// Signing certificate and key from a PKCS#12 (".pfx") file.
#pragma once

#include <cstddef>
#include <string>

#include "common/Ossl.h"

enum class Pkcs12Failure {
    None,
    CannotOpen,    // the file cannot be opened for reading
    NotPkcs12,     // its content is no DER PKCS#12 structure
    ParseFailed,   // wrong password (MAC check) or damaged content
    NoKey,         // parses, but holds no private key
    NoCertForKey,  // parses, but no certificate belongs to the key
    TooLarge,      // over kMaxPkcs12Size: no certificate file is that big; not read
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
};

// Reads and unlocks the file. path is a file-system path; password is UTF-8,
// and an empty one opens files without a password too. Nothing is kept or
// written; on CannotOpen, NotPkcs12 and ParseFailed the crypto library's error
// queue holds the reasons (and only those of this load).
Pkcs12Result loadPkcs12(const std::string& path, const char* password);

// The same for a file's bytes already in memory (the file loader reads the
// file, then hands it here). CannotOpen does not occur.
Pkcs12Result loadPkcs12FromMemory(const unsigned char* der, size_t size, const char* password);

// The three failures after which the program gives up. A file that is too
// large is refused without harm: the program goes on with what it had.
bool endsProgram(Pkcs12Failure failure);
