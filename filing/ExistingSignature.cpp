#include "filing/ExistingSignature.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "common/Files.h"
#include "sign/SignedDataLayout.h"
#include "submit/Portal.h"
#include "submit/Receipt.h"
#include "submit/SignedContent.h"

namespace {

// The content of a signature of ours starts as an XML document or as a ZIP
// archive holding one.
bool submissionLike(const std::string& content) {
    size_t at = 0;
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    while (at < content.size() && std::strchr(" \t\r\n", content[at])) ++at;
    return content.compare(at, 1, "<") == 0 || content.compare(0, 4, "PK\x03\x04") == 0;
}

// Far larger than any answer of the portal: no receipt. Only the start of
// the file is looked at (a signature may be gigabytes).
ExistingFile classifyLarge(int fd) {
    unsigned char head[64 * 1024];
    ssize_t n;
    do {
        n = ::pread(fd, head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return ExistingFile::Other;
    const auto place = embeddedContentPlace(head, static_cast<size_t>(n));
    if (!place || place->offset >= static_cast<size_t>(n)) return ExistingFile::Other;
    const std::string content(reinterpret_cast<const char*>(head) + place->offset,
                              static_cast<size_t>(n) - place->offset);
    return submissionLike(content) ? ExistingFile::OurSignature : ExistingFile::Other;
}

}  // namespace

ExistingFile classifyExistingSignature(const std::string& signaturePath) {
    struct stat st {};
    if (lstat(signaturePath.c_str(), &st) != 0)
        return errno == ENOENT ? ExistingFile::None : ExistingFile::Other;
    RegularFile file = openRegularFile(signaturePath);
    if (file.status != OpenStatus::Ok) return ExistingFile::Other;
    if (static_cast<unsigned long long>(file.st.st_size) > portal::kMaxAnswerBytes)
        return classifyLarge(file.fd.get());

    const CappedRead read = readFileUpTo(signaturePath, portal::kMaxAnswerBytes);
    if (read.status != CappedReadStatus::Ok) return ExistingFile::Other;
    const std::string bytes(read.data.begin(), read.data.end());
    const auto receipt = readReceiptUnchained(bytes);
    if (!receipt) return ExistingFile::Other;
    if (receipt->hasFiling || receipt->testFacility || !receipt->number.empty())
        return ExistingFile::Receipt;
    const auto content = embeddedContent(read.data.data(), read.data.size());
    return content && submissionLike(*content) ? ExistingFile::OurSignature : ExistingFile::Other;
}
