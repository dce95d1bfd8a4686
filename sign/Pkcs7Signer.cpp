#include "sign/Pkcs7Signer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "common/AtomicFile.h"
#include "common/FilePtr.h"
#include "common/Ossl.h"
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

// The encoding of a detached structure, split around `size` bytes of content.
std::optional<EmbeddedContentLayout> layoutOf(PKCS7* p7, uint64_t size) {
    unsigned char* der = nullptr;
    const int derSize = i2d_PKCS7(p7, &der);
    ossl::OsslBytesPtr owner(der);
    if (derSize <= 0) return std::nullopt;
    return embeddedContentLayout(der, static_cast<size_t>(derSize), size);
}

// The head the signature file will have for a content of `size` bytes,
// worked out before the file is read: a copy of the structure gets a
// message digest and a signature of the lengths the real ones will have.
// The lengths decide the head, not the values. Exact for RSA, whose
// signatures have the key's length; for other keys a guess, which the real
// head then corrects.
std::optional<EmbeddedContentLayout> expectedLayout(PKCS7* p7, EVP_PKEY* key, uint64_t size) {
    ossl::Pkcs7Ptr copy(PKCS7_dup(p7));
    STACK_OF(PKCS7_SIGNER_INFO)* signers = copy ? PKCS7_get_signer_info(copy.get()) : nullptr;
    PKCS7_SIGNER_INFO* si = signers ? sk_PKCS7_SIGNER_INFO_value(signers, 0) : nullptr;
    const int signatureSize = EVP_PKEY_get_size(key);
    if (!si || signatureSize <= 0) return std::nullopt;
    const std::vector<unsigned char> digest(static_cast<size_t>(EVP_MD_get_size(contentDigest())));
    const std::vector<unsigned char> signature(static_cast<size_t>(signatureSize));
    if (!PKCS7_add1_attrib_digest(si, digest.data(), static_cast<int>(digest.size())) ||
        !ASN1_STRING_set(si->enc_digest, signature.data(), signatureSize))
        return std::nullopt;
    return layoutOf(copy.get(), size);
}

}  // namespace

SignResult signFile(X509* cert, EVP_PKEY* key, const std::string& inputPath,
                    const std::string& outputPath, mode_t modeLimit, std::time_t signingTime,
                    int* error) {
    int ignored = 0;
    int& why = error ? *error : ignored;
    why = 0;
    // A failure with the system's reason.
    auto failed = [&why](SignResult result, int reason) {
        why = reason;
        return result;
    };
    struct stat st {};
    if (stat(inputPath.c_str(), &st) != 0) return failed(SignResult::InputUnreadable, errno);
    if (!S_ISREG(st.st_mode)) return SignResult::InputUnreadable;
    if (!cert || !key) return SignResult::SigningFailed;

    // fopen() succeeds on a folder, which would then read as empty.
    FilePtr in(std::fopen(inputPath.c_str(), "rb"));
    if (!in) return failed(SignResult::InputUnreadable, errno);
    if (fstat(fileno(in.get()), &st) != 0 || !S_ISREG(st.st_mode))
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
    // Signed as detached, the content only passes the digest on its way to
    // the signature file; the structure is then written around it.
    PKCS7_set_detached(p7.get(), 1);
    const uint64_t expectedSize = static_cast<uint64_t>(st.st_size);
    const auto expected = expectedLayout(p7.get(), key, expectedSize);
    ossl::BioPtr digest(PKCS7_dataInit(p7.get(), nullptr));
    if (!expected || !digest) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }

    AtomicFile out(outputPath, modeLimit);
    if (!out.open()) return failed(SignResult::OutputFailed, out.errorCode());
    FILE* o = out.stream();
    int writeError = 0;
    auto put = [o, &writeError](const std::vector<unsigned char>& bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), o) == bytes.size()) return true;
        writeError = errno;
        return false;
    };
    auto writeFailedWhy = [&] { return failed(SignResult::OutputFailed, writeError); };
    auto commitFailedWhy = [&] {
        return failed(SignResult::OutputFailed, writeError ? writeError : out.errorCode());
    };
    if (!put(expected->head)) return writeFailedWhy();

    // One reading: each chunk is digested and written, so the signature
    // covers exactly the bytes in the file, whatever happens to the input.
    std::vector<unsigned char> buffer(kChunk);
    bool writeFailed = false;
    const auto size = readAll(in.get(), buffer, [&](const unsigned char* data, size_t n) {
        if (BIO_write(digest.get(), data, static_cast<int>(n)) != static_cast<int>(n)) return false;
        writeFailed = std::fwrite(data, 1, n, o) != n;
        if (writeFailed) writeError = errno;
        return !writeFailed;
    });
    if (writeFailed) return writeFailedWhy();
    if (!size) {
        ERR_clear_error();
        return failed(SignResult::InputUnreadable, std::ferror(in.get()) ? errno : 0);
    }
    // Adds the message digest and signs the attributes (on the token for a token key).
    if (PKCS7_dataFinal(p7.get(), digest.get()) != 1) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    digest.reset();
    const auto layout = layoutOf(p7.get(), *size);
    if (!layout) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    if (layout->head == expected->head) {
        if (!put(layout->tail) || !out.commit()) return commitFailedWhy();
        return SignResult::Signed;
    }

    // The head came out longer or shorter than expected (a signature of
    // another length, or a file that changed size while it was read): the
    // content is written again behind the real head, read a second time.
    // Only bytes identical to the signed ones may stand under the signature;
    // a file changed meanwhile is reported as unreadable.
    const ASN1_OCTET_STRING* signedDigest =
        PKCS7_digest_from_attributes(PKCS7_get_signed_attributes(signer));
    ossl::EvpMdCtxPtr copyDigest(EVP_MD_CTX_new());
    if (!signedDigest || !copyDigest ||
        EVP_DigestInit_ex(copyDigest.get(), contentDigest(), nullptr) != 1) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    if (std::fflush(o) != 0 || ftruncate(fileno(o), 0) != 0 || fseeko(o, 0, SEEK_SET) != 0)
        return failed(SignResult::OutputFailed, errno);
    if (!put(layout->head)) return writeFailedWhy();
    const auto copied = readAll(in.get(), buffer, [&](const unsigned char* data, size_t n) {
        if (EVP_DigestUpdate(copyDigest.get(), data, n) != 1) return false;
        writeFailed = std::fwrite(data, 1, n, o) != n;
        if (writeFailed) writeError = errno;
        return !writeFailed;
    });
    if (writeFailed) return writeFailedWhy();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    if (!copied || *copied != *size || EVP_DigestFinal_ex(copyDigest.get(), md, &mdLength) != 1 ||
        !sameDigest(md, mdLength, signedDigest)) {
        ERR_clear_error();
        return SignResult::InputUnreadable;
    }
    if (!put(layout->tail) || !out.commit()) return commitFailedWhy();
    return SignResult::Signed;
}
