/*
 * Makes keys, certificates and PKCS#12 files for tests in memory. makeCert turns a CertRecipe into
 * a signed certificate, using timeFrom for the validity and nameFrom for the subject; makePkcs12
 * packs a certificate and its key in one of several encryption styles, and the last functions
 * encode to DER or PEM. Failures passed to check throw, so a test stops there instead of going on
 * with a half-made object.
 */
#include "tests/support/TestCerts.h"

#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "common/CryptoInit.h"

namespace testcerts {

namespace {
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// Empty text means offset seconds from now. Otherwise the length picks the ASN.1 type:
// "491231235959Z" has 13 characters and becomes a UTCTime, "20500101000000Z" has 15 and becomes a
// GeneralizedTime. The offset is ignored when text is given.
ossl::Asn1TimePtr timeFrom(const std::string& text, long offset) {
    ossl::Asn1TimePtr t(ASN1_TIME_new());
    check(t != nullptr, "ASN1_TIME_new");
    if (text.empty()) {
        check(X509_gmtime_adj(t.get(), offset) != nullptr, "X509_gmtime_adj");
    } else if (text.size() == 13) {
        check(ASN1_UTCTIME_set_string(t.get(), text.c_str()) == 1, "UTCTime");
    } else {
        check(ASN1_GENERALIZEDTIME_set_string(t.get(), text.c_str()) == 1, "GeneralizedTime");
    }
    return t;
}

ossl::X509NamePtr nameFrom(const std::vector<NameEntry>& entries) {
    ossl::X509NamePtr name(X509_NAME_new());
    for (const auto& e : entries) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(e.value.data());
        const int len = static_cast<int>(e.value.size());
        // MBSTRING_UTF8 names the input's encoding, not a string type: the library chooses the
        // type itself. Here and below, -1 appends the entry and 0 starts a new RDN, so the name
        // keeps the order of entries.
        if (e.stringType == MBSTRING_UTF8) {
            check(X509_NAME_add_entry_by_txt(name.get(), e.field.c_str(), MBSTRING_UTF8, bytes, len,
                                             -1, 0) == 1,
                  "name entry");
            continue;
        }
        // A fixed string type: convert the UTF-8 value into exactly that type.
        ASN1_STRING* str = nullptr;
        // The mask allows a single type, so a value that does not fit it fails instead of getting
        // another type: "č" cannot become a PrintableString.
        check(ASN1_mbstring_copy(&str, bytes, len, MBSTRING_UTF8, ASN1_tag2bit(e.stringType)) > 0,
              "string type");
        ASN1_OBJECT* obj = OBJ_txt2obj(e.field.c_str(), 0);
        X509_NAME_ENTRY* entry = X509_NAME_ENTRY_create_by_OBJ(
            nullptr, obj, e.stringType, ASN1_STRING_get0_data(str), ASN1_STRING_length(str));
        ASN1_OBJECT_free(obj);
        ASN1_STRING_free(str);
        check(entry != nullptr, "name entry");
        // The name takes a copy of the entry. The result is kept in ok so that the entry is freed
        // before check can throw.
        const int ok = X509_NAME_add_entry(name.get(), entry, -1, 0);
        X509_NAME_ENTRY_free(entry);
        check(ok == 1, "add name entry");
    }
    return name;
}
}  // namespace

ossl::EvpPkeyPtr makeRsaKey(int bits) {
    initCryptoLibrary();
    ossl::EvpPkeyPtr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    check(key != nullptr, "RSA key");
    return key;
}

EVP_PKEY* sharedKey() {
    // Never freed: at exit the crypto library may already be torn down (the
    // token module of the store tests tears down its part), and freeing the
    // key then reads freed memory.
    static EVP_PKEY* const key = makeRsaKey(2048).release();
    return key;
}

CertRecipe named(const std::string& commonName) {
    CertRecipe recipe;
    recipe.subject = {{"CN", commonName}};
    return recipe;
}

// Without an issuer the certificate names itself as issuer, and without issuerKey it is signed
// with key; leaving out both gives a self-signed one. An issuer should come with its own key, or
// the signature will not verify against it.
ossl::X509Ptr makeCert(const CertRecipe& recipe, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    initCryptoLibrary();
    ossl::X509Ptr cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3.
    check(cert && X509_set_version(cert.get(), 2) == 1, "X509_new");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), recipe.serial);
    auto nb = timeFrom(recipe.notBefore, recipe.notBeforeOffset);
    auto na = timeFrom(recipe.notAfter, recipe.notAfterOffset);
    check(X509_set1_notBefore(cert.get(), nb.get()) == 1, "notBefore");
    check(X509_set1_notAfter(cert.get(), na.get()) == 1, "notAfter");
    auto subject = nameFrom(recipe.subject);
    check(X509_set_subject_name(cert.get(), subject.get()) == 1, "subject");
    check(X509_set_issuer_name(cert.get(),
                               issuer ? X509_get_subject_name(issuer) : subject.get()) == 1,
          "issuer");
    check(X509_set_pubkey(cert.get(), key) == 1, "pubkey");
    // Signing comes last because the signature covers all the fields set above. X509_sign returns
    // the signature's length, hence the test for more than zero.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

std::vector<unsigned char> makePkcs12(X509* cert, EVP_PKEY* key, const char* password, P12Kind kind,
                                      const std::vector<X509*>& extraCerts) {
    initCryptoLibrary();
    // The 40-bit RC2 of this kind is not among the default algorithms in OpenSSL 3, so it must be
    // loaded before PKCS12_create.
    if (kind == P12Kind::Legacy) check(loadLegacyAlgorithms(), "legacy algorithms");
    ossl::X509StackPtr ca(sk_X509_new_null());
    for (X509* x : extraCerts) {
        // The stack gets a reference of its own, which leaves the caller's untouched.
        X509_up_ref(x);
        sk_X509_push(ca.get(), x);
    }
    // Zero asks PKCS12_create for its defaults. For Plain, -1 turns off the encryption of key and
    // certificates and leaves out the MAC.
    int nidKey = 0, nidCert = 0, macIter = 0;
    const EVP_MD* mac = nullptr;
    switch (kind) {
        case P12Kind::Modern:
            break;  // library defaults: AES-256-CBC with PBKDF2, SHA-256 MAC
        case P12Kind::Legacy:
            nidKey = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
            nidCert = NID_pbe_WithSHA1And40BitRC2_CBC;
            mac = EVP_sha1();
            break;
        case P12Kind::TripleDes:
            nidKey = nidCert = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
            mac = EVP_sha1();
            break;
        case P12Kind::Plain:
            nidKey = nidCert = macIter = -1;
            break;
    }
    ossl::Pkcs12Ptr p12(PKCS12_create(password, "tarnovel test", key, cert, ca.get(), nidKey,
                                      nidCert, 0, macIter, 0));
    check(p12 != nullptr, "PKCS12_create");
    // Set only for Legacy and TripleDes, so the other kinds keep what PKCS12_create made.
    if (mac) {
        // Redo the MAC with SHA-1, as older exports have it.
        check(PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, 2048, mac) == 1, "MAC");
    }
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12.get(), &der);
    check(len > 0, "i2d_PKCS12");
    std::vector<unsigned char> out(der, der + len);
    OPENSSL_free(der);
    return out;
}

std::vector<unsigned char> toDer(X509* cert) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    check(len > 0, "i2d_X509");
    std::vector<unsigned char> out(der, der + len);
    OPENSSL_free(der);
    return out;
}

std::string toPem(X509* cert) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's memory and has no terminating zero, so it is copied by length
    // before bio is released.
    return std::string(data, static_cast<size_t>(len));
}

std::string keyToPem(EVP_PKEY* key) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    // With no cipher and no password callback, the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM key");
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace testcerts
