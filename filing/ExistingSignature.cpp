#include "filing/ExistingSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "common/Files.h"
#include "submit/Portal.h"
#include "submit/Receipt.h"
#include "submit/SignedContent.h"

namespace {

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

}  // namespace

ExistingFile classifyExistingSignature(const std::string& signaturePath) {
    struct stat st {};
    if (lstat(signaturePath.c_str(), &st) != 0)
        return errno == ENOENT ? ExistingFile::None : ExistingFile::Other;
    const OpenSignature signature = openSignature(signaturePath, UINT64_MAX);
    if (signature.status != SignatureStatus::Ok || (!signature.span && !signature.parsed))
        return ExistingFile::Other;
    // A receipt is an answer of the portal: never larger than any answer.
    if (static_cast<unsigned long long>(signature.st.st_size) <= portal::kMaxAnswerBytes) {
        const CappedRead read = readFileUpTo(signaturePath, portal::kMaxAnswerBytes);
        if (read.status != CappedReadStatus::Ok) return ExistingFile::Other;
        const auto receipt = readReceiptUnchained(std::string(read.data.begin(), read.data.end()));
        if (receipt && (receipt->hasFiling || receipt->testFacility || !receipt->number.empty()))
            return ExistingFile::Receipt;
    }
    return submissionLike(contentStart(signature)) ? ExistingFile::OurSignature
                                                   : ExistingFile::Other;
}
