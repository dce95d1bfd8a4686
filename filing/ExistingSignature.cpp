#include "filing/ExistingSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>

#include "cert/CertNames.h"
#include "common/Files.h"
#include "common/ParentFolder.h"
#include "sign/BasePath.h"
#include "submit/Portal.h"
#include "submit/Receipt.h"
#include "submit/SignedContent.h"

namespace {

void freeSignerStack(STACK_OF(X509) * s) {
    sk_X509_free(s);  // the certificates belong to the PKCS#7 structure
}
using SignersPtr = std::unique_ptr<STACK_OF(X509), FreeWith<STACK_OF(X509), freeSignerStack>>;

// The content of a signature of ours starts as an XML document or as a ZIP
// archive holding one.
bool submissionLike(const std::string& start) {
    size_t at = 0;
    if (start.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    while (at < start.size() && std::strchr(" \t\r\n", start[at])) ++at;
    return start.compare(at, 1, "<") == 0 || start.compare(0, 4, "PK\x03\x04") == 0;
}

// The first bytes of the content, read where the signature file holds it.
std::string contentStart(const OpenSignature& signature) {
    if (signature.parsed) {
        const auto content = embeddedContent(signature.parsed.get());
        return content ? content->substr(0, 512) : std::string();
    }
    char head[512];
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(sizeof head, signature.span->length));
    ssize_t n;
    do {
        n = ::pread(signature.file->get(), head, want, static_cast<off_t>(signature.span->offset));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? std::string(head, static_cast<size_t>(n)) : std::string();
}

// Another regular file beside xmlPath whose names are made from the same
// base (a.xml and a.txt, x.xml and x.XML) and whose bytes are exactly what
// the signature signs.
std::string signedSibling(const OpenSignature& signature, const std::string& xmlPath) {
    const std::string base = basePath(xmlPath);
    const std::string prefix = folderPrefix(xmlPath);
    DIR* dir = opendir(parentFolder(xmlPath).c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* e = readdir(dir)) {
        const std::string path = prefix + e->d_name;
        // The submission's own archive and signature are made from it.
        if (e->d_name[0] == '.' || basePath(path) != base || sameFile(path, xmlPath) ||
            path == archivePath(xmlPath) || path == signaturePath(xmlPath))
            continue;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (contentMatches(signature, path)) {
            found = path;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

ExistingSignature classifyExistingSignature(const std::string& signaturePath,
                                            const std::string& xmlPath, const X509* signer) {
    ExistingSignature out;
    struct stat st {};
    if (lstat(signaturePath.c_str(), &st) != 0) {
        out.kind = errno == ENOENT ? ExistingFile::None : ExistingFile::Other;
        return out;
    }
    out.kind = ExistingFile::Other;
    const OpenSignature signature = openSignature(signaturePath, UINT64_MAX);
    if (signature.status != SignatureStatus::Ok || (!signature.span && !signature.parsed))
        return out;
    if (!submissionLike(contentStart(signature))) return out;

    // A receipt is an answer of the portal, never larger than any answer; so
    // is a signature whose signer can be looked at without reading gigabytes.
    if (static_cast<unsigned long long>(signature.st.st_size) <= portal::kMaxAnswerBytes) {
        const CappedRead read = readFileUpTo(signaturePath, portal::kMaxAnswerBytes);
        if (read.status != CappedReadStatus::Ok) return out;
        const std::string bytes(read.data.begin(), read.data.end());
        const auto receipt = readReceiptUnchained(bytes);
        if (receipt && (receipt->hasFiling || receipt->testFacility || !receipt->number.empty())) {
            out.kind = ExistingFile::Receipt;
            return out;
        }
        const unsigned char* p = read.data.data();
        ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(read.data.size())));
        SignersPtr signers(p7 ? PKCS7_get0_signers(p7.get(), nullptr, 0) : nullptr);
        const X509* by =
            signers && sk_X509_num(signers.get()) > 0 ? sk_X509_value(signers.get(), 0) : nullptr;
        ERR_clear_error();
        if (!by) return out;
        // Renewed, a certificate keeps its subject: last year's signature of
        // the same signer may be replaced, anyone else's may not.
        if (signer &&
            X509_NAME_cmp(X509_get_subject_name(by), X509_get_subject_name(signer)) != 0) {
            out.kind = ExistingFile::OthersSignature;
            out.signer = nameToText(X509_get_subject_name(by));
            return out;
        }
    }
    out.submission = signedSibling(signature, xmlPath);
    out.kind =
        out.submission.empty() ? ExistingFile::OurSignature : ExistingFile::AnotherSubmission;
    return out;
}
