// Certificates of the store named as PKCS#11 URIs (RFC 7512), which
// `certs` prints and `--token` takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/StoreListing.h"

namespace platform {

// pkcs11:token=...;id=...;type=cert (values percent-encoded).
std::string storeUri(const StoreCertificate& cert);

struct UriSelection {
    std::optional<std::string> token;  // label
    std::optional<std::vector<unsigned char>> id;
    std::optional<std::string> object;  // label of the object
};
// Nothing when the text is no pkcs11: URI or an attribute is malformed.
std::optional<UriSelection> parseStoreUri(const std::string& uri);

bool matches(const UriSelection& selection, const StoreCertificate& cert);

}  // namespace platform
