#include "sign/Pkcs7Signer.h"

#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "common/AtomicFile.h"
#include "common/FilePtr.h"
#include "common/Ossl.h"

namespace {

// Binary: no line-end translation. No S/MIME capabilities attribute.
constexpr int kSignFlags = PKCS7_BINARY | PKCS7_NOSMIMECAP;

// Reads the whole regular file into one buffer of its exact size, passing
// every chunk through `digest` on the way. fopen() succeeds on a folder and a
// file may change while it is read: both count as unreadable, never as a
// shorter content.
enum class ReadResult { Ok, Unreadable, NoMemory };
ReadResult readThroughDigest(const std::string& path, BIO* digest,
                             ossl::Asn1OctetStringPtr& content) {
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) return ReadResult::Unreadable;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > 0x7fffffffULL)
        return ReadResult::Unreadable;
    const size_t size = static_cast<size_t>(st.st_size);

    content.reset(ASN1_OCTET_STRING_new());
    if (!content) return ReadResult::NoMemory;
    if (size == 0)
        return std::fgetc(f.get()) == EOF && !std::ferror(f.get()) ? ReadResult::Ok
                                                                   : ReadResult::Unreadable;
    auto* data = static_cast<unsigned char*>(OPENSSL_malloc(size));
    if (!data) return ReadResult::NoMemory;
    ASN1_STRING_set0(content.get(), data, static_cast<int>(size));

    constexpr size_t kChunk = 1 << 20;
    size_t done = 0;
    while (done < size) {
        const size_t want = size - done < kChunk ? size - done : kChunk;
        const size_t got = std::fread(data + done, 1, want, f.get());
        if (got == 0) return ReadResult::Unreadable;
        if (BIO_write(digest, data + done, static_cast<int>(got)) != static_cast<int>(got))
            return ReadResult::NoMemory;
        done += got;
    }
    return std::fgetc(f.get()) == EOF && !std::ferror(f.get()) ? ReadResult::Ok
                                                               : ReadResult::Unreadable;
}

}  // namespace

SignResult signFile(X509* cert, EVP_PKEY* key, const std::string& inputPath,
                    const std::string& outputPath, mode_t modeLimit) {
    struct stat st {};
    if (stat(inputPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return SignResult::InputUnreadable;
    if (!cert || !key) return SignResult::SigningFailed;

    // The digest is named rather than left to the library's default, so that
    // what the portal receives does not change with an OpenSSL upgrade.
    ossl::Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, kSignFlags | PKCS7_PARTIAL));
    if (!p7 || !PKCS7_sign_add_signer(p7.get(), cert, key, EVP_sha256(), kSignFlags)) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }

    // Signed as detached, the content only passes the digests; it is embedded
    // afterwards from the one buffer it was read into. PKCS7_final would
    // collect it in a growing memory BIO instead, copying it several times.
    PKCS7_set_detached(p7.get(), 1);
    ossl::BioPtr digest(PKCS7_dataInit(p7.get(), nullptr));
    if (!digest) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    ossl::Asn1OctetStringPtr content;
    switch (readThroughDigest(inputPath, digest.get(), content)) {
        case ReadResult::Ok:
            break;
        case ReadResult::Unreadable:
            ERR_clear_error();
            return SignResult::InputUnreadable;
        case ReadResult::NoMemory:
            ERR_clear_error();
            return SignResult::SigningFailed;
    }
    // Adds signing time and message digest and signs (on the token for a token key).
    if (PKCS7_dataFinal(p7.get(), digest.get()) != 1) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    digest.reset();
    p7->d.sign->contents->d.data = content.release();
    PKCS7_set_detached(p7.get(), 0);

    AtomicFile out(outputPath, modeLimit);
    if (!out.open()) return SignResult::OutputFailed;
    {
        ossl::BioPtr bio(BIO_new_fp(out.stream(), BIO_NOCLOSE));
        if (!bio || i2d_PKCS7_bio(bio.get(), p7.get()) != 1 || BIO_flush(bio.get()) != 1) {
            ERR_clear_error();
            return SignResult::OutputFailed;
        }
    }
    if (!out.commit()) return SignResult::OutputFailed;
    return SignResult::Signed;
}
