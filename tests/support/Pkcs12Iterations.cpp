/*
 * Rewrites the iteration counts of PKCS#12 files and makes two kinds of file from a certificate
 * and key. withIterations decodes a file, writes the count into the MAC or into algorithm
 * parameters through the setCount overloads, and encodes the result; where the count lies in
 * packed data, the layers around it are packed again from the inside out. The two makers fill a
 * list of bags and leave the part, the MAC and the encoding to fileOf. Library failures go through
 * check, which throws.
 */
#include "tests/support/Pkcs12Iterations.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace testcerts {

namespace {
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("PKCS#12 iterations: ") + what);
}

// The pop_free calls release the elements as well as the stack, and need the element's free
// function as a second argument; these wrappers leave one argument for FreeWith.
inline void freeSafes(STACK_OF(PKCS7) * s) {
    sk_PKCS7_pop_free(s, PKCS7_free);
}
inline void freeBags(STACK_OF(PKCS12_SAFEBAG) * s) {
    sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
}
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), FreeWith<STACK_OF(PKCS7), freeSafes>>;
using BagsPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeWith<STACK_OF(PKCS12_SAFEBAG), freeBags>>;

// Used wherever a key is really derived here, so the work stays small whatever count the caller
// asks for.
constexpr int kSmallCount = 2048;

void setCount(ASN1_INTEGER* n, uint64_t count) {
    check(n != nullptr && ASN1_INTEGER_set_uint64(n, count) == 1, "set INTEGER");
}

// Sets the count in a PBE (PBEPARAM) or PBES2 algorithm: PBKDF2's count or
// scrypt's parallelism.
void setCount(X509_ALGOR* alg, uint64_t count) {
    // PBES2 keeps the key derivation as an algorithm inside its own parameters, so the count lies
    // two levels down. Any other algorithm is taken to hold a PBEPARAM, with the count one level
    // down.
    if (OBJ_obj2nid(alg->algorithm) == NID_pbes2) {
        PBE2PARAM* pbe2 = static_cast<PBE2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
        check(pbe2 != nullptr, "PBES2 parameters");
        if (OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_scrypt) {
            SCRYPT_PARAMS* kdf = static_cast<SCRYPT_PARAMS*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter));
            check(kdf != nullptr, "scrypt parameters");
            // Scrypt has no iteration count; its work grows in proportion to the parallelism, so
            // that takes the number instead.
            setCount(kdf->parallelizationParameter, count);
            // kdf is a decoded copy. Packing it replaces the encoded parameter in keyfunc; without
            // this the new number would be lost when kdf is freed.
            check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdf,
                                          &pbe2->keyfunc->parameter) != nullptr,
                  "scrypt parameters again");
            SCRYPT_PARAMS_free(kdf);
        } else {
            PBKDF2PARAM* kdf = static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
            check(kdf != nullptr, "PBKDF2 parameters");
            setCount(kdf->iter, count);
            check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf,
                                          &pbe2->keyfunc->parameter) != nullptr,
                  "PBKDF2 parameters again");
            PBKDF2PARAM_free(kdf);
        }
        // Comes after the inner packing, because this encodes pbe2 together with the keyfunc
        // parameter just replaced.
        check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &alg->parameter) != nullptr,
              "PBES2 parameters again");
        PBE2PARAM_free(pbe2);
        return;
    }
    PBEPARAM* pbe =
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter));
    check(pbe != nullptr, "PBE parameters");
    setCount(pbe->iter, count);
    check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), pbe, &alg->parameter) != nullptr,
          "PBE parameters again");
    PBEPARAM_free(pbe);
}

void setKeyCounts(STACK_OF(PKCS12_SAFEBAG) * bags, uint64_t count) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        // Only shrouded keys carry an algorithm of their own; certificates and unencrypted keys
        // are left as they are.
        if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
        X509_ALGOR* alg = nullptr;
        // alg points into the bag, so setCount changes the bag itself and nothing has to be put
        // back. The encrypted key bytes stay as they were, made with the old count.
        X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &alg, nullptr);
        check(alg != nullptr, "shrouded key");
        setCount(alg, count);
    }
}

std::vector<unsigned char> encode(PKCS12* p12) {
    // A null pointer makes i2d_PKCS12 allocate the buffer, which is why it is copied and then
    // freed with OPENSSL_free.
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12, &der);
    check(len > 0, "i2d_PKCS12");
    std::vector<unsigned char> out(der, der + len);
    OPENSSL_free(der);
    return out;
}
}  // namespace

std::vector<unsigned char> withIterations(const std::vector<unsigned char>& p12Der,
                                          IterationsOf what, uint64_t count, const char* password) {
    // d2i_PKCS12 advances the pointer it is given, so it gets a separate one.
    const unsigned char* p = p12Der.data();
    ossl::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(p12Der.size())));
    check(p12 != nullptr, "d2i_PKCS12");

    if (what == IterationsOf::Mac) {
        // A count of 1 is left out of the encoding; a MAC with a count has one to set.
        check(PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, kSmallCount, EVP_sha256()) == 1,
              "MAC");
        // iter points into p12, so the count changes in place. The digest is not computed again:
        // it is still the one made with 2048 iterations.
        const ASN1_INTEGER* iter = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12.get());
        setCount(const_cast<ASN1_INTEGER*>(iter), count);
        return encode(p12.get());
    }

    // The safes are a decoded copy of the content; changes to them reach p12 only through
    // PKCS12_pack_authsafes below.
    const SafesPtr safes(PKCS12_unpack_authsafes(p12.get()));
    check(safes != nullptr, "authenticated safes");
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        const int type = OBJ_obj2nid(p7->type);
        if (type == NID_pkcs7_encrypted && what == IterationsOf::EncryptedParts) {
            // Changes just the parameters. The ciphertext keeps the key derived with the old
            // count, so nothing is decrypted and the password is not used for this part.
            setCount(p7->d.encrypted->enc_data->algorithm, count);
        } else if (type == NID_pkcs7_encrypted && what == IterationsOf::ShroudedKeys) {
            // The key bags are inside the ciphertext, so the part has to be opened with the
            // password, changed and encrypted anew. It comes back as AES-256-CBC with 2048
            // iterations, whatever its encryption was before.
            const BagsPtr bags(PKCS12_unpack_p7encdata(p7, password, -1));
            check(bags != nullptr, "decrypt a part");
            setKeyCounts(bags.get(), count);
            PKCS7* again = PKCS12_pack_p7encdata(NID_aes_256_cbc, password, -1, nullptr, 0,
                                                 kSmallCount, bags.get());
            check(again != nullptr, "encrypt the part again");
            // Setting a slot does not free what was in it, so the old part is freed by hand once
            // the new one has taken its place. From then on safes owns the new part.
            sk_PKCS7_set(safes.get(), i, again);
            PKCS7_free(p7);
        } else if (type == NID_pkcs7_data && what == IterationsOf::ShroudedKeys) {
            const BagsPtr bags(PKCS12_unpack_p7data(p7));
            check(bags != nullptr, "plain part");
            setKeyCounts(bags.get(), count);
            PKCS7* again = PKCS12_pack_p7data(bags.get());
            check(again != nullptr, "pack the part again");
            sk_PKCS7_set(safes.get(), i, again);
            PKCS7_free(p7);
        }
    }
    // The order matters: the MAC is computed over the packed safes, so one made before this step
    // would not match the changed content.
    check(PKCS12_pack_authsafes(p12.get(), safes.get()) == 1, "pack the safes again");
    check(PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, kSmallCount, EVP_sha256()) == 1,
          "MAC again");
    return encode(p12.get());
}

namespace {
// The bags in one part, encrypted or plain (safeNid -1), with a MAC.
std::vector<unsigned char> fileOf(STACK_OF(PKCS12_SAFEBAG) * bags, int safeNid,
                                  const char* password) {
    const SafesPtr safes(sk_PKCS7_new_null());
    // PKCS12_add_safe takes the address of the list and would create one if it were null. Passing
    // an existing list keeps safes the owner of the part added.
    STACK_OF(PKCS7)* safeList = safes.get();
    check(safeList && PKCS12_add_safe(&safeList, bags, safeNid, kSmallCount, password) == 1,
          "part");
    ossl::Pkcs12Ptr p12(PKCS12_add_safes(safes.get(), 0));
    check(p12 != nullptr, "PKCS12_add_safes");
    check(PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, kSmallCount, EVP_sha256()) == 1,
          "MAC");
    return encode(p12.get());
}
}  // namespace

std::vector<unsigned char> makePkcs12KeyInEncryptedPart(X509* cert, EVP_PKEY* key,
                                                        const char* password) {
    const BagsPtr bags(sk_PKCS12_SAFEBAG_new_null());
    // The add functions want the address of a list pointer. As the list exists already, they
    // append to it and bags stays its owner.
    STACK_OF(PKCS12_SAFEBAG)* bagList = bags.get();
    check(bagList && PKCS12_add_cert(&bagList, cert) != nullptr, "certificate bag");
    // The key is shrouded here with its own derivation, and fileOf then encrypts the whole part
    // again, so a reader goes through two derivations to reach it.
    check(PKCS12_add_key(&bagList, key, 0, kSmallCount, NID_aes_256_cbc, password) != nullptr,
          "key bag");
    return fileOf(bagList, NID_aes_256_cbc, password);
}

std::vector<unsigned char> makePkcs12ScryptKey(X509* cert, EVP_PKEY* key, const char* password) {
    const BagsPtr bags(sk_PKCS12_SAFEBAG_new_null());
    STACK_OF(PKCS12_SAFEBAG)* bagList = bags.get();
    check(bagList && PKCS12_add_cert(&bagList, cert) != nullptr, "certificate bag");
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, FreeWith<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>
        info(EVP_PKEY2PKCS8(key));
    check(info != nullptr, "key info");
    // The null salt and IV are generated by the library. With cost 1024 and block size 8, scrypt
    // needs about 128 * 1024 * 8 bytes, or 1 MiB.
    X509_ALGOR* alg = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 1024, 8, 1);
    check(alg != nullptr, "scrypt parameters");
    X509_SIG* shrouded = PKCS8_set0_pbe(password, -1, info.get(), alg);
    // On success the shrouded key owns alg; on failure it is still ours to free. The same passing
    // on of ownership follows for shrouded and bag.
    if (!shrouded) X509_ALGOR_free(alg);
    check(shrouded != nullptr, "shroud the key");
    PKCS12_SAFEBAG* bag = PKCS12_SAFEBAG_create0_pkcs8(shrouded);
    if (!bag) X509_SIG_free(shrouded);
    // A push returns the new number of elements, so zero or less means the list did not take the
    // bag. Setting bag to null lets one check below report both failures.
    if (bag && sk_PKCS12_SAFEBAG_push(bagList, bag) <= 0) {
        PKCS12_SAFEBAG_free(bag);
        bag = nullptr;
    }
    check(bag != nullptr, "key bag");
    return fileOf(bagList, -1, password);
}

}  // namespace testcerts
