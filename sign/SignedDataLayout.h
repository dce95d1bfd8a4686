// Where an embedded content goes in a DER PKCS#7 signedData. Everything in
// the structure but the content is small, so the signature file can be
// written as head, then the content straight from the signed file, then
// tail, without ever holding the content in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct EmbeddedContentLayout {
    std::vector<unsigned char> head;  // up to and including the content's OCTET STRING header
    std::vector<unsigned char> tail;  // certificates and signer infos, to the end
};

// Takes the DER of a signedData ContentInfo whose inner content (type data)
// is absent, as a detached signature encodes it, and gives the bytes around
// `contentLength` bytes of embedded content: exactly what DER-encoding the
// same structure with that content would give. Nothing for any other input.
std::optional<EmbeddedContentLayout> embeddedContentLayout(const unsigned char* detachedDer,
                                                           size_t size, uint64_t contentLength);
