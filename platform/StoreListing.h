// The certificates of the personal store: every certificate on the personal
// tokens, read afresh, and the lookups the front ends make in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/TokenModule.h"

namespace platform {

// Where a certificate is looked up. The current user's store is the tokens;
// nothing here is installed for the whole machine, so that store is always empty.
enum class StoreLocation { CurrentUser, LocalMachine };

struct StoreCertificate {
    std::string tokenLabel;
    std::vector<unsigned char> id;  // the token's object id, shared with its key
    std::vector<unsigned char> der;
    std::string subjectText;    // UTF-8
    std::string issuerText;     // UTF-8
    std::string displayName;    // UTF-8, at most 127 characters
    std::int64_t notAfter = 0;  // seconds since 1970 (0 when unreadable)
};

struct StoreListing {
    bool opened = false;  // false: the module could not be loaded
    std::vector<StoreCertificate> certificates;
};

// Every certificate of the personal tokens, read afresh: token by token in
// the module's slot order, within a token by object id (then encoding).
StoreListing readStore(StoreLocation location = StoreLocation::CurrentUser,
                       const std::string& module = defaultStoreModule());

// Case-insensitive containment of UTF-8 texts (Czech letters too).
bool containsIgnoringCase(const std::string& text, const std::string& part);

struct FoundCertificate {
    bool opened = false;
    bool found = false;
    StoreCertificate certificate;
};
// The first certificate of the location whose subject text contains the text
// after the "cert://" prefix; a reference without it finds nothing.
FoundCertificate findStoreCertificate(const std::string& reference, StoreLocation location,
                                      const std::string& module = defaultStoreModule());

// The certificate of the store that `chosen` names exactly: the same token
// label, object id and encoding. A renewed certificate shares its subject with
// the expired one, so only this tells them apart.
FoundCertificate findChosenCertificate(const StoreCertificate& chosen,
                                       const std::string& module = defaultStoreModule());
bool sameCertificate(const StoreCertificate& chosen, const StoreCertificate& candidate);

// A certificate of the store with the libp11 objects it came from, for the
// key loader: they live as long as the module.
struct TokenCertificate {
    PKCS11_SLOT* slot;
    PKCS11_CERT* cert;
    StoreCertificate info;
};
// The module's certificates in the order readStore gives.
std::vector<TokenCertificate> tokenCertificates(Module& module);

}  // namespace platform
