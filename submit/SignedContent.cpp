/*
 * Opens a signature file and checks that the content embedded in it equals another file, byte for
 * byte, without holding a large signature in memory. openSignature first has the DER headers
 * walked to find where the content lies; if that layout is not met, a small enough file is parsed
 * whole instead. contentMatches then compares from whichever of the two it was given, through the
 * descriptor opened at the start, so that the file compared is the one opened. A separate path
 * copies the content out of a structure already parsed. Only equality of content is decided here,
 * not whether the signature verifies.
 */
#include "submit/SignedContent.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <openssl/err.h>

#include "common/Der.h"
#include "common/Files.h"

std::optional<std::string> embeddedContent(PKCS7* p7) {
    // The type is checked before d.sign is read, because d is a union whose members depend on it.
    // The same holds for the inner structure below.
    if (!p7 || !PKCS7_type_is_signed(p7) || !p7->d.sign || PKCS7_get_detached(p7))
        return std::nullopt;
    PKCS7* inner = p7->d.sign->contents;
    if (!inner || !PKCS7_type_is_data(inner) || !inner->d.data) return std::nullopt;
    const ASN1_OCTET_STRING* data = inner->d.data;
    // The length is passed explicitly, so zero bytes in the content are kept.
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                       static_cast<size_t>(ASN1_STRING_length(data)));
}

namespace {

using namespace der;

// Everything before the content is a few dozen bytes; after it come the
// certificates and the signer infos, a few kilobytes.
constexpr size_t kMaxHead = 64 * 1024;
// Bounds the memory taken for the tail, whose size comes from the file itself.
constexpr uint64_t kMaxTail = 4u * 1024 * 1024;
constexpr size_t kChunk = 1 << 20;

// A DER element's header at a file offset: its value may lie beyond what was read.
struct Header {
    unsigned char tag = 0;
    uint64_t start = 0, valueStart = 0, valueLength = 0;
    // Cannot overflow for a header from headerAt, which keeps the end within its limit.
    uint64_t end() const { return valueStart + valueLength; }
};

// The header at `at`, read from head (the file's first bytes); single-byte
// tags and definite lengths only, and the element within [at, limit).
std::optional<Header> headerAt(const std::vector<unsigned char>& head, uint64_t at,
                               uint64_t limit) {
    // The shortest header is two bytes, tag and length; both must have been read.
    if (at + 2 > head.size() || at >= limit) return std::nullopt;
    Header h;
    h.tag = head[at];
    h.start = at;
    // Five low bits set announce a tag that goes on in further bytes.
    if ((h.tag & 0x1f) == 0x1f) return std::nullopt;
    uint64_t pos = at + 1;
    const unsigned char first = head[pos++];
    uint64_t length = first;
    if (first & 0x80) {
        // Long form: the low seven bits count the length bytes that follow. 0x82 0x01 0x00 has two
        // of them and means 256. A count of 0 is the indefinite form, and more than 8 would not
        // fit in 64 bits.
        const size_t count = first & 0x7f;
        if (count == 0 || count > 8 || pos + count > head.size()) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = length << 8 | head[pos++];
    }
    // Compared by subtraction, since pos + length could wrap for a huge length; the first test
    // keeps limit - pos from wrapping in turn.
    if (pos > limit || length > limit - pos) return std::nullopt;
    h.valueStart = pos;
    h.valueLength = length;
    return h;
}

// Whether the whole element lies in head and is exactly these bytes.
bool isExactly(const std::vector<unsigned char>& head, const Header& h, const unsigned char* bytes,
               size_t size) {
    // The bound comes first: std::equal must not run past head when the element's value lies
    // beyond it.
    return h.end() <= head.size() && h.end() - h.start == size &&
           std::equal(bytes, bytes + size, head.begin() + static_cast<long>(h.start));
}

// Reads exactly size bytes at offset; false on a read error or a short file.
bool readAt(int fd, uint64_t offset, unsigned char* into, size_t size) {
    while (size > 0) {
        // pread may give less than asked, hence the loop, and it leaves the descriptor's own file
        // position alone. A return of 0 is the end of the file, too early here.
        const ssize_t n = pread(fd, into, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

// Walks the nested headers from the outside in, each starting where the one before ended or where
// its parent's value starts. Only the content's value may lie beyond head. The result is its
// offset and length in the file; structure, when given, receives the parse without content, and is
// left untouched on failure.
std::optional<ContentSpan> findEmbeddedContent(int fd, uint64_t size, ossl::Pkcs7Ptr* structure) {
    std::vector<unsigned char> head(static_cast<size_t>(std::min<uint64_t>(size, kMaxHead)));
    if (head.empty() || !readAt(fd, 0, head.data(), head.size())) return std::nullopt;

    // ContentInfo ::= SEQUENCE { contentType, [0] EXPLICIT SignedData }
    const auto outer = headerAt(head, 0, size);
    // An element that ends exactly at the file's end leaves no room for bytes after it. The
    // wrapper and the SignedData are held to the same end.
    if (!outer || outer->tag != kSequence || outer->end() != size) return std::nullopt;
    const auto type = headerAt(head, outer->valueStart, size);
    if (!type || !isExactly(head, *type, kSignedDataOid, sizeof kSignedDataOid))
        return std::nullopt;
    const auto wrapper = headerAt(head, type->end(), size);
    if (!wrapper || wrapper->tag != kExplicit0 || wrapper->end() != size) return std::nullopt;
    // SignedData ::= SEQUENCE { version, digestAlgorithms, contentInfo, ... }
    const auto signedData = headerAt(head, wrapper->valueStart, size);
    if (!signedData || signedData->tag != kSequence || signedData->end() != size)
        return std::nullopt;
    const auto version = headerAt(head, signedData->valueStart, size);
    // This element and the next must lie in head whole, because their bytes are copied from it
    // below.
    if (!version || version->tag != kInteger || version->end() > head.size()) return std::nullopt;
    const auto algorithms = headerAt(head, version->end(), size);
    if (!algorithms || algorithms->tag != kSet || algorithms->end() > head.size())
        return std::nullopt;
    // ContentInfo ::= SEQUENCE { id-data, [0] EXPLICIT OCTET STRING }
    const auto inner = headerAt(head, algorithms->end(), size);
    if (!inner || inner->tag != kSequence) return std::nullopt;
    const auto innerType = headerAt(head, inner->valueStart, inner->end());
    if (!innerType || !isExactly(head, *innerType, kDataOid, sizeof kDataOid)) return std::nullopt;
    const auto explicitContent = headerAt(head, innerType->end(), inner->end());
    if (!explicitContent || explicitContent->tag != kExplicit0 ||
        explicitContent->end() != inner->end())
        return std::nullopt;
    const auto octets = headerAt(head, explicitContent->valueStart, inner->end());
    // The octet string must fill its wrapper, which fills the inner ContentInfo, so the span is
    // the whole content.
    if (!octets || octets->tag != kOctetString || octets->end() != inner->end())
        return std::nullopt;

    // What follows the content (certificates, signer infos) is read, and the
    // structure without its content must be a signedData: the same check a
    // parse of the whole file would make, but for the content's bytes.
    const uint64_t tailSize = size - inner->end();
    if (tailSize > kMaxTail) return std::nullopt;
    std::vector<unsigned char> tail(static_cast<size_t>(tailSize));
    if (!readAt(fd, inner->end(), tail.data(), tail.size())) return std::nullopt;
    // Rebuilt from the inside out, since each DER header needs the length of its finished value:
    // version and algorithms, a ContentInfo holding the type alone, the tail, then the enclosing
    // headers with new lengths.
    std::vector<unsigned char> signedValue(head.begin() + static_cast<long>(version->start),
                                           head.begin() + static_cast<long>(algorithms->end()));
    appendHeader(signedValue, kSequence, sizeof kDataOid);
    signedValue.insert(signedValue.end(), std::begin(kDataOid), std::end(kDataOid));
    signedValue.insert(signedValue.end(), tail.begin(), tail.end());
    std::vector<unsigned char> wrapped;
    appendHeader(wrapped, kSequence, signedValue.size());
    wrapped.insert(wrapped.end(), signedValue.begin(), signedValue.end());
    std::vector<unsigned char> outerValue(std::begin(kSignedDataOid), std::end(kSignedDataOid));
    appendHeader(outerValue, kExplicit0, wrapped.size());
    outerValue.insert(outerValue.end(), wrapped.begin(), wrapped.end());
    std::vector<unsigned char> detached;
    appendHeader(detached, kSequence, outerValue.size());
    detached.insert(detached.end(), outerValue.begin(), outerValue.end());
    const unsigned char* p = detached.data();
    ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, static_cast<long>(detached.size())));
    ERR_clear_error();
    // The parser must have used every byte, and must see a signedData whose content is absent, as
    // built above.
    if (!p7 || p != detached.data() + detached.size() || !PKCS7_type_is_signed(p7.get()) ||
        !PKCS7_get_detached(p7.get()))
        return std::nullopt;
    if (structure) *structure = std::move(p7);
    return ContentSpan{octets->valueStart, octets->valueLength};
}

OpenSignature openSignature(const std::string& path, uint64_t maxBytes) {
    OpenSignature s;
    RegularFile file = openRegularFile(path);
    // An early return leaves the status as OpenSignature sets it at first; an empty file ends here
    // too.
    if (file.status != OpenStatus::Ok || file.st.st_size <= 0) return s;
    const uint64_t size = static_cast<uint64_t>(file.st.st_size);
    if (size > maxBytes) {
        s.status = SignatureStatus::TooLarge;
        return s;
    }
    s.st = file.st;
    // Shared ownership keeps the descriptor open for whoever still reads from it, such as the
    // request that sends it.
    s.file = std::make_shared<const UniqueFd>(std::move(file.fd));
    const int fd = s.file->get();
    s.span = findEmbeddedContent(fd, size, &s.withoutContent);
    if (!s.span) {
        // Another layout can only be parsed whole: a small file alone.
        if (size > kMaxSignatureParsedInMemory) return s;
        std::vector<unsigned char> der(static_cast<size_t>(size));
        if (!readAt(fd, 0, der.data(), der.size())) return s;
        const unsigned char* p = der.data();
        s.parsed.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
        // Errors of a failed parse are cleared so that later OpenSSL calls do not find them in the
        // queue.
        ERR_clear_error();
        // Bytes after the structure would be sent too, unsigned.
        if (p != der.data() + der.size()) s.parsed.reset();
    }
    // Ok also when the parse above gave nothing: it means the file could be read. contentMatches
    // refuses such a signature.
    s.status = SignatureStatus::Ok;
    return s;
}

// Exactly one source gives the expected bytes: the span, read from the signature's file, or the
// content already in memory.
bool contentMatches(const OpenSignature& s, const std::string& path) {
    if (s.status != SignatureStatus::Ok || !s.file) return false;
    const unsigned char* inMemory = nullptr;
    uint64_t length = 0;
    if (s.span) {
        length = s.span->length;
    } else {
        PKCS7* p7 = s.parsed.get();
        if (!p7 || !PKCS7_type_is_signed(p7) || !p7->d.sign || PKCS7_get_detached(p7)) return false;
        PKCS7* inner = p7->d.sign->contents;
        if (!inner || !PKCS7_type_is_data(inner) || !inner->d.data) return false;
        inMemory = ASN1_STRING_get0_data(inner->d.data);
        length = static_cast<uint64_t>(ASN1_STRING_length(inner->d.data));
    }
    const RegularFile other = openRegularFile(path);
    // Sizes are compared first, which spares reading files that cannot match and fixes how much
    // the loop reads.
    if (other.status != OpenStatus::Ok || static_cast<uint64_t>(other.st.st_size) != length)
        return false;
    // For 2.5 MiB the loop reads 1, 1 and 0.5 MiB. Empty content gives empty buffers and no round,
    // and then matches an empty file only.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, length));
    std::vector<unsigned char> mine(inMemory ? 0 : chunk), theirs(chunk);
    for (uint64_t done = 0; done < length;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, length - done));
        if (!readAt(other.fd.get(), done, theirs.data(), n)) return false;
        const unsigned char* expected = mine.data();
        if (inMemory)
            expected = inMemory + done;
        else if (!readAt(s.file->get(), s.span->offset + done, mine.data(), n))
            return false;
        if (std::memcmp(expected, theirs.data(), n) != 0) return false;
        done += n;
    }
    // A file that grew meanwhile is not the one compared.
    unsigned char extra;
    // Only 0, the end of the file, counts as equal: another byte gives 1 and a read error -1.
    return pread(other.fd.get(), &extra, 1, static_cast<off_t>(length)) == 0;
}
