// A submission and its signature as the signing step leaves them, for the
// tests of the send step.
#pragma once

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>

#include "common/Ossl.h"
#include "tests/support/TestCerts.h"

inline std::string asString(const std::vector<unsigned char>& v) {
    return std::string(v.begin(), v.end());
}

// A DER PKCS#7 signed-data over content, as the signing step writes it.
inline std::string derPkcs7(const std::string& content) {
    static ossl::EvpPkeyPtr key(EVP_EC_gen("P-256"));
    static auto cert = testcerts::makeCert({}, key.get());
    ossl::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    ossl::Pkcs7Ptr p7(PKCS7_sign(cert.get(), key.get(), nullptr, in.get(), PKCS7_BINARY));
    unsigned char* der = nullptr;
    const int len = i2d_PKCS7(p7.get(), &der);
    ossl::OsslBytesPtr owned(der);
    return std::string(reinterpret_cast<char*>(der), len);
}

inline std::vector<unsigned char> bytesOf(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}
