// A certificate's private key on its token, handed out as an OpenSSL key
// whose private operations the token performs. Keys never leave their token.
#pragma once

#include <memory>
#include <string>

#include "common/Ossl.h"
#include "platform/StoreListing.h"
#include "platform/TokenLogin.h"

namespace platform {

enum class KeyOutcome {
    Loaded,
    StoreUnavailable,
    NoCertificate,
    NoKey,         // the token holds no private key of the certificate's id
    TokenRefused,  // the token failed while the key was looked up or read
    Cancelled,
    WrongPin,
    PinLocked,
    LoginFailed,
};

struct StoreKey {
    KeyOutcome outcome = KeyOutcome::NoKey;
    // What the token answered, for a token that refused or a failed login.
    TokenError error;
    // Keeps the module, the token's session and the key's PIN arrangements
    // alive. Declared first, so it is destroyed after the key.
    std::shared_ptr<void> owner;
    ossl::EvpPkeyPtr key;
};

// The private key on the token of the first current-user certificate whose
// subject text contains the text, matched by object id. Logs in when the
// token asks for it.
StoreKey loadStoreKey(const std::string& subjectText, KeyCallbacks callbacks,
                      const std::string& module = defaultStoreModule());
// The same for exactly the certificate `chosen` names (findChosenCertificate).
StoreKey loadStoreKey(const StoreCertificate& chosen, KeyCallbacks callbacks,
                      const std::string& module = defaultStoreModule());

}  // namespace platform
