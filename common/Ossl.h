// Owning pointers for OpenSSL objects: one alias and one deleter per type,
// so every object is released exactly once, on every path.
#pragma once

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "common/FreeWith.h"

namespace ossl {

// Frees the whole chain, so a BioPtr on the head of a chain also owns every BIO pushed behind it.
inline void freeBio(BIO* b) {
    BIO_free_all(b);
}
// Frees the certificates along with the stack, so it suits only a stack that holds its own
// references. A stack of borrowed certificates needs a deleter that calls sk_X509_free instead.
inline void freeX509Stack(STACK_OF(X509) * s) {
    sk_X509_pop_free(s, X509_free);
}
// OPENSSL_free is a macro and cannot be a template argument, so this function stands in for it.
inline void freeOpenSslMem(unsigned char* p) {
    OPENSSL_free(p);
}

using BioPtr = std::unique_ptr<BIO, FreeWith<BIO, freeBio>>;
using X509Ptr = std::unique_ptr<X509, FreeWith<X509, X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY, EVP_PKEY_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX, EVP_MD_CTX_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, FreeWith<PKCS12, PKCS12_free>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, FreeWith<PKCS7, PKCS7_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), FreeWith<STACK_OF(X509), freeX509Stack>>;
using X509NamePtr = std::unique_ptr<X509_NAME, FreeWith<X509_NAME, X509_NAME_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, FreeWith<X509_STORE, X509_STORE_free>>;
using X509StoreCtxPtr =
    std::unique_ptr<X509_STORE_CTX, FreeWith<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Asn1OctetStringPtr =
    std::unique_ptr<ASN1_OCTET_STRING, FreeWith<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;
using Asn1TimePtr = std::unique_ptr<ASN1_TIME, FreeWith<ASN1_TIME, ASN1_TIME_free>>;
using OsslBytesPtr = std::unique_ptr<unsigned char, FreeWith<unsigned char, freeOpenSslMem>>;

// Takes a new reference, for handing an object that stays owned elsewhere.
inline X509Ptr upRef(X509* x) {
    // The count goes up before the new pointer takes over, so its deleter gives back this
    // reference and leaves the owner's alone. Null yields an empty pointer.
    if (x) X509_up_ref(x);
    return X509Ptr(x);
}
// The key is shared, not duplicated: a change made through one holder is seen by the others.
inline EvpPkeyPtr upRef(EVP_PKEY* k) {
    if (k) EVP_PKEY_up_ref(k);
    return EvpPkeyPtr(k);
}
inline X509StorePtr upRef(X509_STORE* s) {
    if (s) X509_STORE_up_ref(s);
    return X509StorePtr(s);
}

}  // namespace ossl
