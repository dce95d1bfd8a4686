// The DER pieces of a PKCS#7 signedData that the signer writes around its
// content and the send step reads back: tags, the two content types, and an
// element's header.
#pragma once

#include <cstdint>
#include <vector>

namespace der {

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kExplicit0 = 0xa0;

// id-data, 1.2.840.113549.1.7.1, and id-signedData, 1.2.840.113549.1.7.2.
constexpr unsigned char kDataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                      0xf7, 0x0d, 0x01, 0x07, 0x01};
constexpr unsigned char kSignedDataOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                            0xf7, 0x0d, 0x01, 0x07, 0x02};

// An element's header: the tag and the length in its shortest form.
inline void appendHeader(std::vector<unsigned char>& out, unsigned char tag, uint64_t length) {
    out.push_back(tag);
    if (length < 0x80) {
        out.push_back(static_cast<unsigned char>(length));
        return;
    }
    unsigned char bytes[8];
    int count = 0;
    for (uint64_t l = length; l != 0; l >>= 8) bytes[count++] = static_cast<unsigned char>(l);
    out.push_back(static_cast<unsigned char>(0x80 | count));
    while (count > 0) out.push_back(bytes[--count]);
}

}  // namespace der
