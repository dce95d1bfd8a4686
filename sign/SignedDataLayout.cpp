/*
 * Walks the DER of a detached signedData from the outside in, checking each element's tag and
 * bounds, then works out the enlarged lengths from the inside out. Only the headers that enclose
 * the content are written anew; the other bytes are copied from the input. Offsets all count from
 * the start of that one buffer, so an element's end() is where its next sibling is looked for.
 */
#include "sign/SignedDataLayout.h"

#include <algorithm>
#include <iterator>

#include "common/Der.h"

namespace {

using namespace der;

// One DER element: its tag, where its value starts and how long it is.
struct Element {
    unsigned char tag = 0;
    size_t start = 0;
    size_t valueStart = 0;
    size_t valueLength = 0;
    size_t end() const { return valueStart + valueLength; }
};

// Reads the element at `at` within [0, limit); single-byte tags and
// definite lengths only, as DER has them for this structure.
std::optional<Element> elementAt(const unsigned char* der, size_t at, size_t limit) {
    // Subtracting after the first test cannot wrap; a tag and one length byte are the least an
    // element takes.
    if (at >= limit || limit - at < 2) return std::nullopt;
    Element e;
    e.tag = der[at];
    e.start = at;
    // Five set low bits announce a tag number that continues in further bytes.
    if ((e.tag & 0x1f) == 0x1f) return std::nullopt;
    size_t pos = at + 1;
    const unsigned char first = der[pos++];
    uint64_t length = first;
    // Long form: the low seven bits count the length bytes that follow. 82 01 00 gives count 2 and
    // length 256; 80, the indefinite form, gives count 0 and is refused.
    if (first & 0x80) {
        const size_t count = first & 0x7f;
        if (count == 0 || count > 8 || limit - pos < count) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i) length = length << 8 | der[pos++];
    }
    // Checked while still 64 bits wide, before the cast, so end() can neither wrap nor pass limit.
    if (length > limit - pos) return std::nullopt;
    e.valueStart = pos;
    e.valueLength = static_cast<size_t>(length);
    return e;
}

// Compares the whole element, header included, so the expected constant must carry its own tag and
// length bytes.
bool sameBytes(const unsigned char* der, const Element& e, const unsigned char* expected,
               size_t expectedSize) {
    return e.end() - e.start == expectedSize &&
           std::equal(expected, expected + expectedSize, der + e.start);
}

// Bytes taken by a tag and its length: 127 needs 2, while 300 needs 4, because two shifts empty it
// and each adds a length byte.
uint64_t headerSize(uint64_t length) {
    if (length < 0x80) return 2;
    uint64_t size = 2;  // tag, count of length bytes
    for (uint64_t l = length; l != 0; l >>= 8) ++size;
    return size;
}

uint64_t elementSize(uint64_t valueLength) {
    return headerSize(valueLength) + valueLength;
}

}  // namespace

std::optional<EmbeddedContentLayout> embeddedContentLayout(const unsigned char* der, size_t size,
                                                           uint64_t contentLength) {
    // ContentInfo ::= SEQUENCE { contentType, [0] EXPLICIT SignedData }
    const auto outer = elementAt(der, 0, size);
    // The outermost element must fill the input exactly; trailing bytes would otherwise end up in
    // the tail.
    if (!outer || outer->tag != kSequence || outer->end() != size) return std::nullopt;
    const auto type = elementAt(der, outer->valueStart, outer->end());
    if (!type || type->tag != kOid || !sameBytes(der, *type, kSignedDataOid, sizeof kSignedDataOid))
        return std::nullopt;
    const auto wrapper = elementAt(der, type->end(), outer->end());
    if (!wrapper || wrapper->tag != kExplicit0 || wrapper->end() != outer->end())
        return std::nullopt;
    // SignedData ::= SEQUENCE { version, digestAlgorithms, contentInfo, ... }
    const auto signedData = elementAt(der, wrapper->valueStart, wrapper->end());
    if (!signedData || signedData->tag != kSequence || signedData->end() != wrapper->end())
        return std::nullopt;
    const auto version = elementAt(der, signedData->valueStart, signedData->end());
    if (!version || version->tag != kInteger) return std::nullopt;
    const auto algorithms = elementAt(der, version->end(), signedData->end());
    if (!algorithms || algorithms->tag != kSet) return std::nullopt;
    // The inner ContentInfo of a detached signature: SEQUENCE { id-data } alone.
    const auto inner = elementAt(der, algorithms->end(), signedData->end());
    if (!inner || inner->tag != kSequence) return std::nullopt;
    const auto innerType = elementAt(der, inner->valueStart, inner->end());
    // The type must also be the last thing in its SEQUENCE, which proves that no content is
    // present yet.
    if (!innerType || innerType->tag != kOid || innerType->end() != inner->end() ||
        !sameBytes(der, *innerType, kDataOid, sizeof kDataOid))
        return std::nullopt;

    // New lengths from the inside out; far beyond any file, so no overflow.
    if (contentLength > (uint64_t{1} << 62)) return std::nullopt;
    // For 300 bytes of content the OCTET STRING takes 4 + 300 = 304, and the [0] around it 4 + 304
    // = 308, which innerValue adds to the type's size.
    const uint64_t octetString = elementSize(contentLength);
    const uint64_t innerValue = sizeof kDataOid + elementSize(octetString);
    const size_t versionAndAlgorithms = algorithms->end() - signedData->valueStart;
    const size_t certificatesAndSigners = signedData->end() - inner->end();
    const uint64_t signedDataValue =
        versionAndAlgorithms + elementSize(innerValue) + certificatesAndSigners;
    const uint64_t wrapperValue = elementSize(signedDataValue);
    const uint64_t outerValue = (type->end() - type->start) + elementSize(wrapperValue);

    EmbeddedContentLayout layout;
    auto& head = layout.head;
    // Headers go out from the outermost inwards, each with the length computed above.
    // appendHeader() must spend as many bytes on a length as headerSize() counted, or the
    // enclosing lengths would be wrong.
    appendHeader(head, kSequence, outerValue);
    head.insert(head.end(), der + type->start, der + type->end());
    appendHeader(head, kExplicit0, wrapperValue);
    appendHeader(head, kSequence, signedDataValue);
    head.insert(head.end(), der + signedData->valueStart, der + algorithms->end());
    appendHeader(head, kSequence, innerValue);
    head.insert(head.end(), std::begin(kDataOid), std::end(kDataOid));
    appendHeader(head, kExplicit0, octetString);
    appendHeader(head, kOctetString, contentLength);
    // Definite lengths need no end marker, so what followed the inner SEQUENCE follows the content
    // directly.
    layout.tail.assign(der + inner->end(), der + size);
    return layout;
}
