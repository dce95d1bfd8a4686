// The content a DER PKCS#7 signedData carries inside it, and a signature file
// opened once for the send step: where its content lies, so that it can be
// compared with the file it signs and then sent from the same open file
// without ever being held in memory whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

#include <openssl/pkcs7.h>

#include "common/Ossl.h"
#include "common/UniqueFd.h"

// Nothing when p7 is no signedData with embedded data.
std::optional<std::string> embeddedContent(PKCS7* p7);

// Where the embedded content lies in a signature file.
struct ContentSpan {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Finds the embedded content of a signature file of `size` bytes laid out as
// the signing step writes it (DER, definite lengths, the content one
// primitive OCTET STRING) without reading the content: only what lies around
// it, which must parse as a signedData. Nothing for any other file. With
// structure, the signedData as parsed without its content is left there.
std::optional<ContentSpan> findEmbeddedContent(int fd, uint64_t size,
                                               ossl::Pkcs7Ptr* structure = nullptr);

// Signature files in another encoding (BER, a content in pieces) are parsed
// in memory, up to this size.
constexpr uint64_t kMaxSignatureParsedInMemory = 8u * 1024 * 1024;

enum class SignatureStatus {
    Ok,
    Unreadable,  // missing, not a regular file, empty, a read error, or too large to parse
    TooLarge,    // over the caller's cap
};

struct OpenSignature {
    SignatureStatus status = SignatureStatus::Unreadable;
    std::shared_ptr<const UniqueFd> file;  // open for reading when Ok
    struct stat st {};
    // Ok: where the content lies, or else the structure parsed in memory, or
    // neither for a file that is no signature with embedded content.
    std::optional<ContentSpan> span;
    ossl::Pkcs7Ptr parsed;
    // With span: the signedData without its content (detached), for a check
    // of the seal that reads the content from the file as it goes.
    ossl::Pkcs7Ptr withoutContent;
};

// Opens the signature file once and finds its content.
OpenSignature openSignature(const std::string& path, uint64_t maxBytes);

// Whether the signature's content is exactly the bytes of the regular file
// at path as it is now; compared chunk by chunk.
bool contentMatches(const OpenSignature& signature, const std::string& path);
