// The personal certificate store on this platform: the PKCS#11 tokens that
// p11-kit's proxy module gathers (smart cards through OpenSC, SoftHSM, any
// module the user has registered). Keys never leave their token: the key
// handed out is an OpenSSL key whose private operations the token performs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "common/Ossl.h"
#include "common/SecretBytes.h"

namespace platform {

// The PKCS#11 module the store is read through: p11-kit's proxy, which
// gathers every registered module. Each call below takes the module's path,
// so that whoever reads the store says which one.
const std::string& defaultStoreModule();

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

// The attribute values of a name in encoded order: ", " between entries,
// " + " between the parts of a multi-valued entry.
std::string nameToText(const X509_NAME* name);
// The common name, else the organisational unit, organisation, e-mail
// address or first value; cut to 127 characters.
std::string displayNameOf(X509* cert);
// Seconds since 1970 of an ASN.1 time; 0 when it cannot be read.
std::int64_t asn1TimeToSeconds(const ASN1_TIME* t);

// Case-insensitive containment of UTF-8 texts.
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

// What a PIN prompt is told.
struct PinRequest {
    std::string tokenLabel;
    std::string certificateName;  // display name
    bool forSigning = false;      // the key wants its PIN again for this signature
    bool lastTry = false;         // the token says one more wrong PIN locks it
};

// Whether the token's flags (CKF_USER_PIN_FINAL_TRY, as libp11 gives it)
// say that the next wrong PIN locks it.
bool pinOnLastTry(bool userPinFinalTry, bool userPinLocked);

struct KeyCallbacks {
    // Fills pin and returns true, or returns false for a cancel. The buffer
    // wipes itself; the PIN is never kept anywhere else.
    std::function<bool(const PinRequest&, SecretBytes& pin)> askPin;
    // The reader has a PIN pad: tell the user to type the PIN there.
    std::function<void(const PinRequest&)> pinPadNotice;
};

enum class KeyOutcome {
    Loaded,
    StoreUnavailable,
    NoCertificate,
    NoKey,
    Cancelled,
    WrongPin,
    PinLocked,
    LoginFailed,
};

struct StoreKey {
    KeyOutcome outcome = KeyOutcome::NoKey;
    // Keeps the module and the token's session alive. Declared first, so it
    // is destroyed after the key.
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
