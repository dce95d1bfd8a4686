#include "sign/Pkcs7Signer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "app/AtomicFile.h"
#include "app/FilePtr.h"
#include "app/Ossl.h"
#include "sign/SignedDataLayout.h"

namespace {

// Binary: no line-end translation. No S/MIME capabilities attribute.
constexpr int kSignFlags = PKCS7_BINARY | PKCS7_NOSMIMECAP;
// Large enough that per-call costs vanish, small enough to stay in cache.
constexpr size_t kChunk = 1 << 20;

// The digest is named rather than left to the library's default, so that
// what the portal receives does not change with an OpenSSL upgrade.
const EVP_MD* contentDigest() {
    return EVP_sha256();
}

// Reads the file from its start to its end in chunks, handing each to `use`
// (which returns false to stop). Returns the number of bytes read, or nothing
// on a read error or when `use` stopped.
template <typename Use>
std::optional<uint64_t> readAll(FILE* f, std::vector<unsigned char>& buffer, Use use) {
    if (fseeko(f, 0, SEEK_SET) != 0) return std::nullopt;
    uint64_t total = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), f);
        if (got > 0 && !use(buffer.data(), got)) return std::nullopt;
        total += got;
        if (got < buffer.size()) break;
    }
    if (std::ferror(f)) return std::nullopt;
    return total;
}

bool sameDigest(const unsigned char* digest, unsigned int length,
                const ASN1_OCTET_STRING* signed_) {
    return signed_ && ASN1_STRING_length(signed_) == static_cast<int>(length) &&
           CRYPTO_memcmp(ASN1_STRING_get0_data(signed_), digest, length) == 0;
}

}  // namespace

SignResult signFile(X509* cert, EVP_PKEY* key, const std::string& inputPath,
                    const std::string& outputPath, std::time_t signingTime) {
    struct stat st {};
    if (stat(inputPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return SignResult::InputUnreadable;
    if (!cert || !key) return SignResult::SigningFailed;

    // fopen() succeeds on a folder, which would then read as empty.
    FilePtr in(std::fopen(inputPath.c_str(), "rb"));
    if (!in || fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return SignResult::InputUnreadable;
    posix_fadvise(fileno(in.get()), 0, 0, POSIX_FADV_SEQUENTIAL);

    ossl::Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, kSignFlags | PKCS7_PARTIAL));
    PKCS7_SIGNER_INFO* signer =
        p7 ? PKCS7_sign_add_signer(p7.get(), cert, key, contentDigest(), kSignFlags) : nullptr;
    // The same UTCTime (GeneralizedTime from 2050) the library would add for "now".
    ASN1_TIME* when = signer ? ASN1_TIME_set(nullptr, signingTime) : nullptr;
    if (!when || !PKCS7_add0_attrib_signing_time(signer, when)) {
        ASN1_TIME_free(when);
        ERR_clear_error();
        return SignResult::SigningFailed;
    }

    // First reading: signed as detached, the content only passes the digest.
    PKCS7_set_detached(p7.get(), 1);
    ossl::BioPtr digest(PKCS7_dataInit(p7.get(), nullptr));
    if (!digest) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    std::vector<unsigned char> buffer(kChunk);
    const auto size = readAll(in.get(), buffer, [&](const unsigned char* data, size_t n) {
        return BIO_write(digest.get(), data, static_cast<int>(n)) == static_cast<int>(n);
    });
    if (!size) {
        ERR_clear_error();
        return SignResult::InputUnreadable;
    }
    // Adds the message digest and signs the attributes (on the token for a token key).
    if (PKCS7_dataFinal(p7.get(), digest.get()) != 1) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    digest.reset();

    // All of the structure but the content, and where the content goes.
    unsigned char* der = nullptr;
    const int derSize = i2d_PKCS7(p7.get(), &der);
    ossl::OsslBytesPtr derOwner(der);
    const auto layout = derSize > 0
                            ? embeddedContentLayout(der, static_cast<size_t>(derSize), *size)
                            : std::nullopt;
    const ASN1_OCTET_STRING* signedDigest =
        PKCS7_digest_from_attributes(PKCS7_get_signed_attributes(signer));
    ossl::EvpMdCtxPtr copyDigest(EVP_MD_CTX_new());
    if (!layout || !signedDigest || !copyDigest ||
        EVP_DigestInit_ex(copyDigest.get(), contentDigest(), nullptr) != 1) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }

    AtomicFile out(outputPath);
    if (!out.open()) return SignResult::OutputFailed;
    FILE* o = out.stream();
    if (std::fwrite(layout->head.data(), 1, layout->head.size(), o) != layout->head.size())
        return SignResult::OutputFailed;
    // Second reading: the content goes into the file and through the digest
    // again. Only bytes identical to the signed ones may be written under the
    // signature; a file changed meanwhile is reported as unreadable.
    bool writeFailed = false;
    const auto copied = readAll(in.get(), buffer, [&](const unsigned char* data, size_t n) {
        if (EVP_DigestUpdate(copyDigest.get(), data, n) != 1) return false;
        writeFailed = std::fwrite(data, 1, n, o) != n;
        return !writeFailed;
    });
    if (writeFailed) return SignResult::OutputFailed;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    if (!copied || *copied != *size || EVP_DigestFinal_ex(copyDigest.get(), md, &mdLength) != 1 ||
        !sameDigest(md, mdLength, signedDigest)) {
        ERR_clear_error();
        return SignResult::InputUnreadable;
    }
    if (std::fwrite(layout->tail.data(), 1, layout->tail.size(), o) != layout->tail.size() ||
        !out.commit())
        return SignResult::OutputFailed;
    return SignResult::Signed;
}
