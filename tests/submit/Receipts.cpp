/*
 * Builds sealed receipts for the tests with OpenSSL. makeFacility generates a CA and a certificate
 * issued by it, and writes the CA as PEM so that a test can name it as the root for receipts.
 * receipt then passes the text from receiptXml through seal and returns DER bytes in a string,
 * which altered can damage afterwards. A step that fails inside check throws, so the test stops
 * there instead of going on with half a receipt.
 */
#include "tests/submit/Receipts.h"

#include <stdexcept>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "tests/support/TestCerts.h"

namespace receipts {
namespace {
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test receipt: ") + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, value);
    // X509_add_ext stores its own copy at the end of the list (-1), so ext still has to be freed
    // here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}
}  // namespace

Facility makeFacility(const std::string& commonName, const std::string& caPemPath) {
    Facility f;
    f.caKey.reset(EVP_EC_gen("P-256"));
    f.key.reset(EVP_EC_gen("P-256"));
    check(f.caKey && f.key, "keys");
    testcerts::CertRecipe caRecipe;
    caRecipe.subject = {{"CN", "Testovací kvalifikovaná CA"}, {"O", "Zkušební autorita"}};
    f.ca = testcerts::makeCert(caRecipe, f.caKey.get());
    addExtension(f.ca.get(), f.ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(f.ca.get(), f.ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Signing comes after both extensions because the signature covers them; one added later would
    // invalidate it.
    check(X509_sign(f.ca.get(), f.caKey.get(), EVP_sha256()) > 0, "CA");
    testcerts::CertRecipe recipe;
    recipe.subject = {{"CN", commonName}, {"O", "Finanční správa (test)"}};
    recipe.serial = 2;
    f.cert = testcerts::makeCert(recipe, f.key.get(), f.ca.get(), f.caKey.get());
    f.caPemPath = caPemPath;
    ossl::BioPtr bio(BIO_new_file(caPemPath.c_str(), "w"));
    check(bio && PEM_write_bio_X509(bio.get(), f.ca.get()) == 1, "CA file");
    return f;
}

std::string receiptXml(const std::string& number, const std::string& date,
                       const std::string& password) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pisemnost><Podani Cislo=\"" + number +
           "\" Datum=\"" + date + "\" Heslo=\"" + password + "\"/></Pisemnost>\n";
}

std::string seal(const Facility& facility, const std::string& content) {
    ossl::BioPtr in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // PKCS7_DETACHED is not set, so the content is embedded in the result and altered can find it
    // there. PKCS7_BINARY keeps line ends as they are.
    ossl::Pkcs7Ptr p7(PKCS7_sign(facility.cert.get(), facility.key.get(), nullptr, in.get(),
                                 PKCS7_BINARY | PKCS7_NOSMIMECAP));
    check(p7 != nullptr, "PKCS7_sign");
    // A null pointer makes i2d_PKCS7 allocate the buffer, which owned frees once the string has
    // copied it.
    unsigned char* der = nullptr;
    const int len = i2d_PKCS7(p7.get(), &der);
    check(len > 0, "i2d_PKCS7");
    ossl::OsslBytesPtr owned(der);
    return std::string(reinterpret_cast<char*>(der), static_cast<size_t>(len));
}

std::string receipt(const Facility& facility, const std::string& number, const std::string& date,
                    const std::string& password) {
    return seal(facility, receiptXml(number, date, password));
}

std::string altered(const std::string& der) {
    std::string out = der;
    const auto at = out.find("Podani Cislo=\"");
    check(at != std::string::npos, "content not found");
    // The searched text is 14 characters long, so this is the first digit of the number:
    // 2026000777 becomes 3026000777. The length stays the same, so the DER structure still parses
    // and only the digest stops matching.
    char& digit = out[at + 14];
    digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
    return out;
}

}  // namespace receipts
