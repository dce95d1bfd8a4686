#include "submit/Receipt.h"

#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <pugixml.hpp>

#include "cert/CertNames.h"
#include "common/Ossl.h"
#include "common/TextFold.h"
#include "submit/Portal.h"
#include "submit/SignedContent.h"
#include "submit/TrustStore.h"

namespace {
void freeSignerStack(STACK_OF(X509) * s) {
    sk_X509_free(s);  // the certificates belong to the PKCS#7 structure
}
using SignersPtr = std::unique_ptr<STACK_OF(X509), FreeWith<STACK_OF(X509), freeSignerStack>>;

// Whether the seal's certificate leads to a root of the trust store; a store
// that cannot be read or a check that cannot be made traces nothing.
bool chainTraced(X509* signer, STACK_OF(X509) * carried, const std::string& trustFile) {
    const ossl::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    const ossl::X509StorePtr store = trustStore(trustFile);
    return ctx && store && X509_STORE_CTX_init(ctx.get(), store.get(), signer, carried) == 1 &&
           X509_verify_cert(ctx.get()) == 1;
}
}  // namespace

bool readFiling(const std::string& xml, std::string& number, std::string& date,
                std::string& password) {
    pugi::xml_document doc;
    // Default options: no DOCTYPE is processed, no entity but the five
    // predefined ones is expanded, nothing is loaded from outside.
    if (!doc.load_buffer(xml.data(), xml.size())) return false;
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), portal::kReceiptRoot) != 0) return false;
    const pugi::xml_node filing = root.find_node(
        [](const pugi::xml_node& n) { return std::strcmp(n.name(), portal::kFiling) == 0; });
    if (!filing) return false;
    number = filing.attribute(portal::kFilingNumber).value();
    date = filing.attribute(portal::kFilingDate).value();
    password = filing.attribute(portal::kFilingPassword).value();
    return !number.empty() && !date.empty() && !password.empty();
}

namespace {
std::optional<Receipt> read(const std::string& bytes, const std::string& trustFile, bool chain) {
    if (bytes.empty() || bytes.size() > LONG_MAX) return std::nullopt;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(bytes.size())));
    const auto content = embeddedContent(p7.get());
    if (!content) {
        ERR_clear_error();
        return std::nullopt;
    }
    Receipt r;
    r.hasFiling = readFiling(*content, r.number, r.date, r.password);

    // The seal against the certificate it carries; the chain comes after.
    ossl::X509StorePtr none(X509_STORE_new());
    ossl::BioPtr out(BIO_new(BIO_s_null()));
    r.signatureValid = none && out &&
                       PKCS7_verify(p7.get(), nullptr, none.get(), nullptr, out.get(),
                                    PKCS7_NOVERIFY | PKCS7_BINARY) == 1;
    SignersPtr signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
    X509* signer =
        signers && sk_X509_num(signers.get()) > 0 ? sk_X509_value(signers.get(), 0) : nullptr;
    if (signer) {
        const X509_NAME* subject = X509_get_subject_name(signer);
        const std::string cn = firstValueOf(subject, NID_commonName);
        const std::string org = firstValueOf(subject, NID_organizationName);
        r.sealedBy = cn.empty() ? org : org.empty() || org == cn ? cn : cn + ", " + org;
        // The facility's name and the test facility's mark may be in any
        // entry of the subject, in capitals or without accents.
        for (const std::string& value : nameValues(subject)) {
            if (containsFolded(value, portal::kFacilityName)) r.sealedByFacility = true;
            if (containsFolded(value, portal::kTestFacilityMark)) r.testFacility = true;
        }
        if (r.signatureValid && chain)
            r.chainTrusted = chainTraced(signer, p7->d.sign->cert, trustFile);
    }
    if (!signer) r.signatureValid = false;
    ERR_clear_error();
    return r;
}
}  // namespace

std::optional<Receipt> readReceipt(const std::string& bytes, const std::string& trustFile) {
    return read(bytes, trustFile, true);
}

std::optional<Receipt> readReceiptUnchained(const std::string& bytes) {
    return read(bytes, {}, false);
}
