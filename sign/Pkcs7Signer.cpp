#include "sign/Pkcs7Signer.h"

#include <cstdio>

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "app/AtomicFile.h"
#include "app/Ossl.h"

namespace {
// Binary: no line-end translation. No S/MIME capabilities attribute.
constexpr int kSignFlags = PKCS7_BINARY | PKCS7_NOSMIMECAP;
}  // namespace

SignResult signFile(X509* cert, EVP_PKEY* key, const std::string& inputPath,
                    const std::string& outputPath) {
    // fopen() succeeds on a folder, whose read error OpenSSL would take for an
    // empty file; only a regular file is signed.
    FILE* fp = std::fopen(inputPath.c_str(), "rb");
    if (!fp) return SignResult::InputUnreadable;
    ossl::BioPtr in(BIO_new_fp(fp, BIO_CLOSE));
    if (!in) {
        std::fclose(fp);
        return SignResult::InputUnreadable;
    }
    struct stat st {};
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) return SignResult::InputUnreadable;

    if (!cert || !key) return SignResult::SigningFailed;
    // OpenSSL 3 would pick SHA-256 by itself, so the signer is added with SHA-1 by name.
    ossl::Pkcs7Ptr p7(PKCS7_sign(nullptr, nullptr, nullptr, nullptr, kSignFlags | PKCS7_PARTIAL));
    if (!p7 || !PKCS7_sign_add_signer(p7.get(), cert, key, EVP_sha1(), kSignFlags)) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    // Reads the input to its end, digests it and signs (on the token for a token key).
    const bool finished = PKCS7_final(p7.get(), in.get(), kSignFlags) == 1;
    // A read error ends the copy as if the file had ended there.
    if (std::ferror(fp)) {
        ERR_clear_error();
        return SignResult::InputUnreadable;
    }
    if (!finished) {
        ERR_clear_error();
        return SignResult::SigningFailed;
    }
    in.reset();

    AtomicFile out(outputPath);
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
