// The content a DER PKCS#7 signedData carries inside it.
#pragma once

#include <optional>
#include <string>

#include <openssl/pkcs7.h>

// Nothing when p7 is no signedData with embedded data.
std::optional<std::string> embeddedContent(PKCS7* p7);
// The same from DER bytes; nothing when they are no such structure.
std::optional<std::string> embeddedContent(const unsigned char* der, size_t size);
