/*
 * Judges a signature file in stages, each of which can end the run with its own outcome: open and
 * parse it, find the signer's certificate, verify the seal, then look for the signed file beside
 * it. The result struct is filled along the way, so a late failure still carries what earlier
 * stages learned. Large content goes to OpenSSL through a custom BIO whose state lives in a
 * ContentSource on the stack. The verdict starts as an input problem and is raised only at the
 * very end.
 */
#include "filing/VerifyStep.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include "cert/CertNames.h"
#include "cert/CertTimes.h"
#include "common/Files.h"
#include "common/ParentFolder.h"
#include "sign/BasePath.h"
#include "sign/ControlArchive.h"
#include "submit/ArchiveContent.h"
#include "submit/SignedContent.h"

namespace {

// Frees the stack alone. PKCS7_get0_signers builds a new stack but lends its certificates, so
// sk_X509_pop_free here would free them a second time when the PKCS#7 structure goes.
void freeSignerStack(STACK_OF(X509) * s) {
    sk_X509_free(s);  // the certificates belong to the PKCS#7 structure
}
using SignersPtr = std::unique_ptr<STACK_OF(X509), FreeWith<STACK_OF(X509), freeSignerStack>>;
using BioMethodPtr = std::unique_ptr<BIO_METHOD, FreeWith<BIO_METHOD, BIO_meth_free>>;

// The content where it lies in the signature file, read as OpenSSL asks for
// it: the seal is checked without the content ever being in memory whole.
struct ContentSource {
    int fd = -1;
    uint64_t offset = 0;
    // Bytes not yet handed to OpenSSL. It must be 0 after a verification for the seal to count.
    uint64_t left = 0;
    int error = 0;     // errno of a failed read
    bool cut = false;  // the file ended before the content did
};

// BIO read callback. It hands out at most what is left of the content, so bytes after it in the
// file never reach the digest: with 10 left and a size of 4096, it asks for 10. A short read is
// fine, since offset and left advance by what really came.
int readContent(BIO* bio, char* out, int size) {
    auto* s = static_cast<ContentSource*>(BIO_get_data(bio));
    if (size <= 0 || s->left == 0) return 0;
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(s->left, static_cast<uint64_t>(size)));
    ssize_t n;
    do {
        // pread takes its position from offset, so the descriptor's own file position neither
        // matters nor moves.
        n = ::pread(s->fd, out, want, static_cast<off_t>(s->offset));
    } while (n < 0 && errno == EINTR);
    // A read of 0 with content still due means a truncated file. Both cases return -1, and the
    // flags let checkSeal tell them from a bad seal.
    if (n <= 0) {
        if (n < 0)
            s->error = errno;
        else
            s->cut = true;
        return -1;
    }
    s->offset += static_cast<uint64_t>(n);
    s->left -= static_cast<uint64_t>(n);
    return static_cast<int>(n);
}

// Answers the control calls OpenSSL makes on a BIO. Nothing is buffered here, so a flush simply
// succeeds, and commands not listed are reported as unsupported with 0.
long controlContent(BIO* bio, int cmd, long, void*) {
    const auto* s = static_cast<const ContentSource*>(BIO_get_data(bio));
    switch (cmd) {
        case BIO_CTRL_EOF:
            return s->left == 0 ? 1 : 0;
        case BIO_CTRL_FLUSH:
            return 1;
        default:
            return 0;
    }
}

int createContent(BIO* bio) {
    // A BIO not marked initialised refuses reads, so this must be set before PKCS7_verify uses it.
    BIO_set_init(bio, 1);
    return 1;
}

enum class SealCheck { Verifies, Broken, ReadFailed };

// PKCS7_verify of the seal against the certificate the signature carries;
// the chain to a root is not the question here.
SealCheck checkSeal(const OpenSignature& signature, PKCS7* p7, int& error) {
    constexpr int kFlags = PKCS7_NOVERIFY;
    // Without a span the content sits inside the parsed structure, and PKCS7_verify takes it from
    // there when given no input BIO.
    if (!signature.span) {
        const int ok = PKCS7_verify(p7, nullptr, nullptr, nullptr, nullptr, kFlags);
        ERR_clear_error();
        return ok == 1 ? SealCheck::Verifies : SealCheck::Broken;
    }
    // Declared before the BIO made from it, as is source, so that both outlive it: locals are
    // destroyed in reverse order, and freeing a BIO still uses its method.
    BioMethodPtr method(BIO_meth_new(BIO_TYPE_SOURCE_SINK, "signed content"));
    if (!method || BIO_meth_set_read(method.get(), readContent) != 1 ||
        BIO_meth_set_ctrl(method.get(), controlContent) != 1 ||
        BIO_meth_set_create(method.get(), createContent) != 1) {
        error = ENOMEM;
        return SealCheck::ReadFailed;
    }
    ContentSource source;
    source.fd = signature.file->get();
    source.offset = signature.span->offset;
    source.left = signature.span->length;
    ossl::BioPtr in(BIO_new(method.get()));
    if (!in) {
        error = ENOMEM;
        return SealCheck::ReadFailed;
    }
    BIO_set_data(in.get(), &source);
    const int ok = PKCS7_verify(p7, nullptr, nullptr, in.get(), nullptr, kFlags);
    ERR_clear_error();
    // Tested before ok: a failed read also makes PKCS7_verify fail, and would otherwise be
    // reported as an altered signature. A cut file has no errno of its own, so it gets EIO.
    if (source.error || source.cut) {
        error = source.error ? source.error : EIO;
        return SealCheck::ReadFailed;
    }
    return ok == 1 && source.left == 0 ? SealCheck::Verifies : SealCheck::Broken;
}

// stat follows symbolic links, so a link to a regular file counts. A path that cannot be examined
// counts as no file.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The regular files beside the signature named base + ext, ext compared
// without regard to case (podani.xml, podani.XML), in name order.
std::vector<std::string> filesBeside(const std::string& signaturePath, const char* ext) {
    const std::string base = basePath(signaturePath);
    const std::string prefix = folderPrefix(base);
    const std::string name = fileName(base);
    const size_t extLength = std::char_traits<char>::length(ext);
    std::vector<std::string> found;
    DIR* dir = opendir(parentFolder(base).c_str());
    if (!dir) return found;
    // For podani and .xml the entry must be 6 + 4 = 10 bytes long: podani.XML passes, podani2.xml
    // does not. The base name itself must match exactly, case included.
    while (const dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.size() != name.size() + extLength || entry.compare(0, name.size(), name) != 0 ||
            strcasecmp(entry.c_str() + name.size(), ext) != 0)
            continue;
        if (isRegularFile(prefix + entry)) found.push_back(prefix + entry);
    }
    closedir(dir);
    // readdir gives no fixed order. Sorting by bytes makes the file that compareContent names
    // repeatable: podani.XML comes before podani.xml.
    std::sort(found.begin(), found.end());
    return found;
}

// Who signed, and when, from the first signer info and its certificate.
void readSigner(PKCS7* p7, X509* cert, SignatureVerification& out) {
    out.signer = displayNameOf(cert);
    out.subject = nameToText(X509_get_subject_name(cert));
    out.issuer = nameToText(X509_get_issuer_name(cert));
    STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7);
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) == 0) return;
    // The signing time is an optional signed attribute. Without a readable one hasSigningTime
    // stays false, which is no failure.
    ASN1_TYPE* time =
        PKCS7_get_signed_attribute(sk_PKCS7_SIGNER_INFO_value(infos, 0), NID_pkcs9_signingTime);
    if (!time) return;
    const ASN1_TIME* t = nullptr;
    // The value is a union, so its type decides which member may be read. Any other type leaves t
    // null.
    if (time->type == V_ASN1_UTCTIME) t = time->value.utctime;
    if (time->type == V_ASN1_GENERALIZEDTIME) t = time->value.generalizedtime;
    std::tm fields{};
    if (!t || !readAsn1Time(t, fields)) return;
    out.hasSigningTime = true;
    out.signingTime = asn1TimeToSeconds(t);
}

// Which file beside is what the signature signs: the submission, else its
// archive, which must then hold the submission as it is now.
void compareContent(const OpenSignature& signature, SignatureVerification& out) {
    // Submissions are tried before archives. An unreadable folder gives two empty lists and so
    // ends as NoContentFile.
    const std::vector<std::string> xmls = filesBeside(out.signaturePath, ".xml");
    const std::vector<std::string> archives = filesBeside(out.signaturePath, ".zip");
    for (const std::string& xml : xmls)
        if (contentMatches(signature, xml)) {
            out.kind = VerifyKind::Verified;
            out.content = xml;
            return;
        }
    for (const std::string& zip : archives) {
        if (!contentMatches(signature, zip)) continue;
        out.archive = true;
        out.content = zip;
        out.kind = VerifyKind::Verified;
        // One submission held unchanged is enough, whichever spelling of .xml it has. With no
        // submission beside the archive there is nothing to compare, and the outcome stays
        // Verified.
        for (const std::string& xml : xmls)
            if (archiveHoldsExactly(zip, archiveEntryName(xml), xml)) return;
        if (!xmls.empty()) {
            out.kind = VerifyKind::ArchiveStale;
            out.submission = xmls.front();
        }
        return;
    }
    if (xmls.empty() && archives.empty()) {
        out.kind = VerifyKind::NoContentFile;
        return;
    }
    out.kind = VerifyKind::ContentDiffers;
    // Nothing matched, so the file named is the first submission, or the first archive when there
    // is no submission.
    out.content = xmls.empty() ? archives.front() : xmls.front();
}

}  // namespace

SignatureVerification verifySignatureFile(const std::string& path) {
    SignatureVerification out;
    out.signaturePath = path;
    const OpenSignature signature = openSignature(path, std::numeric_limits<uint64_t>::max());
    if (signature.status != SignatureStatus::Ok) {
        // The reason, from a second look.
        const RegularFile file = openRegularFile(path);
        out.kind = VerifyKind::Unreadable;
        out.notAFile = file.status == OpenStatus::NotRegular;
        out.error = file.status == OpenStatus::CannotOpen ? file.error : 0;
        if (file.status == OpenStatus::Ok) out.kind = VerifyKind::NotASignature;  // empty
        return out;
    }
    // With a span, the structure was parsed without its content, which stays in the file. The
    // pointer is borrowed from signature, which must outlive it.
    PKCS7* p7 = signature.span ? signature.withoutContent.get() : signature.parsed.get();
    // The order matters: the type is checked before d.sign is touched. Without a span the content
    // must be embedded, so a detached signature ends here as NotASignature.
    if (!p7 || !PKCS7_type_is_signed(p7) || !p7->d.sign ||
        (!signature.span && !embeddedContent(p7)) || !PKCS7_get_signer_info(p7) ||
        sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7)) == 0) {
        out.kind = VerifyKind::NotASignature;
        return out;
    }
    SignersPtr signers(PKCS7_get0_signers(p7, nullptr, 0));
    ERR_clear_error();
    if (!signers || sk_X509_num(signers.get()) == 0) {
        out.kind = VerifyKind::NoSignerCertificate;
        return out;
    }
    // Read before the seal is checked, so a broken seal is still reported with the name of the
    // signer it claims.
    readSigner(p7, sk_X509_value(signers.get(), 0), out);
    switch (checkSeal(signature, p7, out.error)) {
        case SealCheck::Verifies:
            break;
        case SealCheck::Broken:
            out.kind = VerifyKind::SealBroken;
            return out;
        case SealCheck::ReadFailed:
            out.kind = VerifyKind::Unreadable;
            return out;
    }
    compareContent(signature, out);
    if (out.kind == VerifyKind::Verified) out.verdict = Verdict::Done;
    return out;
}
