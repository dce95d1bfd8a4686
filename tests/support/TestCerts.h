// Certificates, keys and PKCS#12 files made on the spot for tests. No real
// person's data: every name here is invented.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/Ossl.h"

namespace testcerts {

// One RSA key per process (2048 bits), generated once: key generation is slow.
EVP_PKEY* sharedKey();
// A freshly generated RSA key.
ossl::EvpPkeyPtr makeRsaKey(int bits = 2048);

struct NameEntry {
    std::string field;  // short name or OID text: "CN", "O", "organizationIdentifier", ...
    std::string value;  // UTF-8
    int stringType = MBSTRING_UTF8;  // or V_ASN1_BMPSTRING, V_ASN1_PRINTABLESTRING, ...
};

struct CertRecipe {
    std::vector<NameEntry> subject{{"CN", "Jan Testovací"}};
    // Validity: either an ASN.1 time string ("YYMMDDhhmmssZ" is a UTCTime,
    // "YYYYMMDDhhmmssZ" a GeneralizedTime) or an offset in seconds from now.
    std::string notBefore;
    std::string notAfter;
    long notBeforeOffset = -30L * 24 * 3600;
    long notAfterOffset = 365L * 24 * 3600;
    long serial = 1;
};

// The default recipe with another common name.
CertRecipe named(const std::string& commonName);

// Self-signed unless an issuer certificate and key are given.
ossl::X509Ptr makeCert(const CertRecipe& recipe, EVP_PKEY* key, X509* issuer = nullptr,
                       EVP_PKEY* issuerKey = nullptr);

enum class P12Kind {
    Modern,     // AES-256 with PBKDF2, SHA-256 MAC (today's default)
    Legacy,     // RC2-40 certificates, 3DES key, SHA-1 MAC (older exports)
    TripleDes,  // 3DES for both, SHA-1 MAC
    Plain       // nothing encrypted and no MAC: every byte inside is read as it stands
};

// password == nullptr makes a file without a password.
std::vector<unsigned char> makePkcs12(X509* cert, EVP_PKEY* key, const char* password,
                                      P12Kind kind = P12Kind::Modern,
                                      const std::vector<X509*>& extraCerts = {});

std::vector<unsigned char> toDer(X509* cert);
std::string toPem(X509* cert);
std::string keyToPem(EVP_PKEY* key);

}  // namespace testcerts
