#include "filing/SubmissionCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>

#include <expat.h>
#include <unistd.h>

#include "common/Files.h"
#include "submit/Portal.h"

namespace {

void freeParser(XML_Parser p) {
    XML_ParserFree(p);
}
using ParserPtr = std::unique_ptr<XML_ParserStruct, decltype(&freeParser)>;

// id-signedData, after the outer SEQUENCE's header: what every signature and
// receipt starts with.
constexpr unsigned char kSignedDataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                            0xf7, 0x0d, 0x01, 0x07, 0x02};

bool looksLikeSignedData(const unsigned char* p, size_t n) {
    if (n < 2 || p[0] != 0x30) return false;
    size_t at = 2;
    if (p[1] == 0x80) {
        at = 2;  // indefinite length (BER)
    } else if (p[1] & 0x80) {
        // One to four length bytes: no file is longer.
        const size_t count = p[1] & 0x7f;
        if (count > 4) return false;
        at = 2 + count;
    }
    return n >= at + sizeof kSignedDataOid &&
           std::memcmp(p + at, kSignedDataOid, sizeof kSignedDataOid) == 0;
}

struct Scan {
    int depth = 0;
    bool portalAnswer = false;
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
    auto* scan = static_cast<Scan*>(data);
    if (scan->depth++ == 0)
        scan->portalAnswer = std::strcmp(name, portal::kErrorList) == 0 ||
                             std::strcmp(name, portal::kOfflineRoot) == 0;
}

void XMLCALL onEnd(void* data, const XML_Char*) {
    --static_cast<Scan*>(data)->depth;
}

// Single-byte encodings expat does not know itself (the portal's exports have
// used windows-1250), mapped byte by byte through iconv.
int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return XML_STATUS_ERROR;
    bool ok = true;
    for (int b = 0; b < 256 && ok; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8];
        char* inp = &in;
        char* outp = reinterpret_cast<char*>(out);
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) ||
            sizeof out - outLeft != 4) {
            info->map[b] = -1;  // not a character of this encoding
            // A multi-byte encoding cannot be described byte by byte.
            if (errno == EINVAL) ok = false;
            continue;
        }
        info->map[b] = static_cast<int>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
    iconv_close(cd);
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return ok ? XML_STATUS_OK : XML_STATUS_ERROR;
}

}  // namespace

SubmissionCheck checkSubmission(const std::string& path) {
    SubmissionCheck check;
    RegularFile file = openRegularFile(path);
    if (file.status == OpenStatus::NotRegular) {
        check.problem = SubmissionProblem::NotAFile;
        return check;
    }
    if (file.status != OpenStatus::Ok) {
        check.problem = SubmissionProblem::Unreadable;
        check.error = file.error;
        return check;
    }

    const int fd = file.fd.get();
    return checkSubmissionStream([fd](unsigned char* buffer, size_t size) {
        ssize_t n;
        do {
            n = ::read(fd, buffer, size);
        } while (n < 0 && errno == EINTR);
        return n;
    });
}

SubmissionCheck checkSubmissionStream(const SubmissionReader& read) {
    SubmissionCheck check;
    ParserPtr parser(XML_ParserCreate(nullptr), &freeParser);
    if (!parser) {
        check.problem = SubmissionProblem::Unreadable;
        check.error = ENOMEM;
        return check;
    }
    Scan scan;
    XML_SetUserData(parser.get(), &scan);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetUnknownEncodingHandler(parser.get(), unknownEncoding, nullptr);
    // Entities are never loaded from outside, and a document type's own
    // entities are not needed to tell whether the XML is well formed.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    // What a file is, is told by its first bytes, however few a read gives.
    constexpr size_t kHead = 64;
    std::string head;
    bool told = false;
    auto parse = [&](const char* bytes, size_t n, bool last) {
        if (XML_Parse(parser.get(), bytes, static_cast<int>(n), last) == XML_STATUS_OK) return true;
        check.problem = SubmissionProblem::NotXml;
        check.line = static_cast<long>(XML_GetCurrentLineNumber(parser.get()));
        return false;
    };
    unsigned char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(buffer, sizeof buffer);
        if (n < 0) {
            check.problem = SubmissionProblem::Unreadable;
            check.error = errno;
            return check;
        }
        const bool last = n == 0;
        if (!told) {
            head.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
            if (head.size() < kHead && !last) continue;
            told = true;
            if (head.empty()) {
                check.problem = SubmissionProblem::Empty;
                return check;
            }
            // Judged by the first bytes alone, however many one read gave.
            if (looksLikeSignedData(reinterpret_cast<const unsigned char*>(head.data()),
                                    std::min(head.size(), kHead))) {
                check.problem = SubmissionProblem::Signature;
                return check;
            }
            if (!parse(head.data(), head.size(), last)) return check;
        } else if (!parse(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n), last)) {
            return check;
        }
        if (last) break;
    }
    if (scan.portalAnswer) check.problem = SubmissionProblem::PortalAnswer;
    return check;
}
