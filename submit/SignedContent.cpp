#include "submit/SignedContent.h"

#include <climits>

#include <openssl/err.h>

#include "common/Ossl.h"

std::optional<std::string> embeddedContent(PKCS7* p7) {
    if (!p7 || !PKCS7_type_is_signed(p7) || !p7->d.sign || PKCS7_get_detached(p7))
        return std::nullopt;
    PKCS7* inner = p7->d.sign->contents;
    if (!inner || !PKCS7_type_is_data(inner) || !inner->d.data) return std::nullopt;
    const ASN1_OCTET_STRING* data = inner->d.data;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<size_t>(ASN1_STRING_length(data)));
}

std::optional<std::string> embeddedContent(const unsigned char* der, size_t size) {
    if (size == 0 || size > LONG_MAX) return std::nullopt;
    const unsigned char* p = der;
    ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(size)));
    ERR_clear_error();
    return embeddedContent(p7.get());
}
