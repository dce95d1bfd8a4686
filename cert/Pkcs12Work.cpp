#include "cert/Pkcs12Work.h"

#include <limits>
#include <memory>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "common/FreeWith.h"

namespace {

constexpr uint64_t kUnreadable = std::numeric_limits<uint64_t>::max();

inline void freeSafes(STACK_OF(PKCS7) * s) {
    sk_PKCS7_pop_free(s, PKCS7_free);
}
inline void freeBags(STACK_OF(PKCS12_SAFEBAG) * s) {
    sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
}
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), FreeWith<STACK_OF(PKCS7), freeSafes>>;
using BagsPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeWith<STACK_OF(PKCS12_SAFEBAG), freeBags>>;
using PbeParamPtr = std::unique_ptr<PBEPARAM, FreeWith<PBEPARAM, PBEPARAM_free>>;
using Pbe2ParamPtr = std::unique_ptr<PBE2PARAM, FreeWith<PBE2PARAM, PBE2PARAM_free>>;
using Pbkdf2ParamPtr = std::unique_ptr<PBKDF2PARAM, FreeWith<PBKDF2PARAM, PBKDF2PARAM_free>>;
using ScryptParamsPtr = std::unique_ptr<SCRYPT_PARAMS, FreeWith<SCRYPT_PARAMS, SCRYPT_PARAMS_free>>;

uint64_t plus(uint64_t a, uint64_t b) {
    return a > kUnreadable - b ? kUnreadable : a + b;
}
uint64_t times(uint64_t a, uint64_t b) {
    return b != 0 && a > kUnreadable / b ? kUnreadable : a * b;
}

// An INTEGER as a derivation takes it; an absent one means 1.
uint64_t countOf(const ASN1_INTEGER* n) {
    if (!n) return 1;
    uint64_t value = 0;
    if (ASN1_INTEGER_get_uint64(&value, n) == 1) return value;
    // A negative count derives nothing; any other failure is a count too large.
    return ASN1_STRING_type(n) == V_ASN1_NEG_INTEGER ? 0 : kUnreadable;
}

// The work one password-based algorithm asks for. Parameters that do not
// decode ask for none: the library cannot use them either.
uint64_t countOf(const X509_ALGOR* alg) {
    if (!alg || !alg->algorithm) return 0;
    const int nid = OBJ_obj2nid(alg->algorithm);
    if (nid == NID_pbes2) {
        const Pbe2ParamPtr pbe2(static_cast<PBE2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
        if (!pbe2 || !pbe2->keyfunc || !pbe2->keyfunc->algorithm) return 0;
        const int kdf = OBJ_obj2nid(pbe2->keyfunc->algorithm);
        if (kdf == NID_id_pbkdf2) {
            const Pbkdf2ParamPtr p(static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)));
            return p ? countOf(p->iter) : 0;
        }
        if (kdf == NID_id_scrypt) {
            // Its work grows with the cost, the block size and the parallelism alike.
            const ScryptParamsPtr p(static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(
                ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter)));
            if (!p || !p->costParameter || !p->blockSize || !p->parallelizationParameter) return 0;
            return times(times(countOf(p->costParameter), countOf(p->blockSize)),
                         countOf(p->parallelizationParameter));
        }
        return 0;
    }
    // PKCS#12 and PKCS#5 v1 algorithms share one parameter structure.
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr)) return 0;
    const PbeParamPtr pbe(static_cast<PBEPARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
    return pbe ? countOf(pbe->iter) : 0;
}

// Shrouded keys, also those in nested safe contents.
uint64_t countBags(const STACK_OF(PKCS12_SAFEBAG) * bags) {
    uint64_t total = 0;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_pkcs8ShroudedKeyBag: {
                const X509_ALGOR* alg = nullptr;
                if (const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag))
                    X509_SIG_get0(sig, &alg, nullptr);
                total = plus(total, countOf(alg));
                break;
            }
            case NID_safeContentsBag:
                total = plus(total, countBags(PKCS12_SAFEBAG_get0_safes(bag)));
                break;
            default:
                break;
        }
    }
    return total;
}

const X509_ALGOR* encryptionOf(const PKCS7* p7) {
    const PKCS7_ENCRYPT* encrypted = p7->d.encrypted;
    return encrypted && encrypted->enc_data ? encrypted->enc_data->algorithm : nullptr;
}

}  // namespace

uint64_t pkcs12Iterations(const PKCS12* p12, const char* password, uint64_t limit) {
    uint64_t total = 0;
    if (PKCS12_mac_present(p12)) {
        const ASN1_INTEGER* macIterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
        total = countOf(macIterations);
    }
    const SafesPtr safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return total;

    // First what is readable without a password: no derivation runs yet.
    std::vector<PKCS7*> encrypted;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        switch (OBJ_obj2nid(p7->type)) {
            case NID_pkcs7_data: {
                const BagsPtr bags(PKCS12_unpack_p7data(p7));
                if (bags) total = plus(total, countBags(bags.get()));
                break;
            }
            case NID_pkcs7_encrypted:
                if (!encryptionOf(p7)) break;
                total = plus(total, countOf(encryptionOf(p7)));
                encrypted.push_back(p7);
                break;
            default:
                break;
        }
    }
    if (total > limit) return total;

    // Then the keys inside encrypted parts. The opening tries an empty
    // password as none and as the empty one; so does this, and counts both.
    const bool empty = password == nullptr || *password == '\0';
    const char* const tries[] = {empty ? nullptr : password, ""};
    for (PKCS7* p7 : encrypted) {
        for (int t = 0; t < (empty ? 2 : 1); ++t) {
            const BagsPtr bags(PKCS12_unpack_p7encdata(p7, tries[t], -1));
            if (bags) total = plus(total, countBags(bags.get()));
        }
    }
    return total;
}
