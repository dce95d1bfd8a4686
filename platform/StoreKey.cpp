/*
 * Finds a certificate on the tokens, logs in to its token and hands out the private key that
 * shares its id. Both loadStoreKey overloads pass their own test for the certificate to loadKeyOf,
 * which does all the work and reports each failure as an outcome. One RepeatedPin record runs
 * through the whole sequence: it describes the login request, receives the PIN typed and later
 * serves the key's further PIN requests. The result's owner holds that record and the module, so
 * it must live as long as the key is used.
 */
#include "platform/StoreKey.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <openssl/err.h>

#include "platform/KeyAttributes.h"

namespace platform {

namespace {

// What a handed-out key keeps alive.
struct KeySession {
    // Members are destroyed in reverse order, so the PIN record is let go before the module.
    std::shared_ptr<Module> module;
    std::shared_ptr<RepeatedPin> repeatedPin;
};

KeyOutcome outcomeOf(LoginOutcome login) {
    switch (login) {
        case LoginOutcome::LoggedIn:
            return KeyOutcome::Loaded;
        case LoginOutcome::Cancelled:
            return KeyOutcome::Cancelled;
        case LoginOutcome::WrongPin:
            return KeyOutcome::WrongPin;
        case LoginOutcome::PinLocked:
            return KeyOutcome::PinLocked;
        case LoginOutcome::Failed:
            break;
    }
    return KeyOutcome::LoginFailed;
}

// loadKeyOf empties OpenSSL's error queue before it enumerates the keys, so an older entry there
// is not taken for this failure.
StoreKey refused(StoreKey result) {
    result.error = takeTokenError();
    result.outcome = KeyOutcome::TokenRefused;
    return result;
}

StoreKey loadKeyOf(const std::function<bool(const StoreCertificate&)>& wanted,
                   KeyCallbacks callbacks, const std::string& modulePath) {
    StoreKey result;
    std::shared_ptr<Module> module = openModule(modulePath);
    if (!module) {
        result.outcome = KeyOutcome::StoreUnavailable;
        return result;
    }
    std::vector<TokenCertificate> certs = tokenCertificates(*module);
    // The first match wins; tokenCertificates sorts within each token, so the choice does not
    // depend on the order in which the token reports its objects.
    auto it = std::find_if(certs.begin(), certs.end(),
                           [&](const TokenCertificate& c) { return wanted(c.info); });
    if (it == certs.end()) {
        result.outcome = KeyOutcome::NoCertificate;
        return result;
    }
    // The slot belongs to the module, so this reference is good only while the module stays open.
    PKCS11_SLOT& slot = *it->slot;
    PKCS11_TOKEN* token = slot.token;
    auto repeatedPin = std::make_shared<RepeatedPin>();
    repeatedPin->request.tokenLabel = it->info.tokenLabel;
    repeatedPin->request.certificateName = it->info.displayName;
    repeatedPin->request.lastTry = pinOnLastTry(token->userPinFinalTry, token->userPinLocked);

    // The PIN typed goes straight into the key's own buffer.
    const Login login = logIn(slot, repeatedPin->request, callbacks, repeatedPin->kept);
    if (login.outcome != LoginOutcome::LoggedIn) {
        result.outcome = outcomeOf(login.outcome);
        result.error = login.error;
        return result;
    }
    // Kept further only for a key that will want it again, when the caller
    // asked for one PIN for the key's life.
    if (!callbacks.keepPinForEveryUse) repeatedPin->kept.clear();

    // Keys become visible only after the login; take the one sharing the id.
    ERR_clear_error();
    // The array filled in here stays libp11's and is not freed by us.
    PKCS11_KEY* keys = nullptr;
    unsigned int keyCount = 0;
    if (PKCS11_enumerate_keys(token, &keys, &keyCount) != 0) return refused(std::move(result));
    PKCS11_KEY* key = nullptr;
    for (unsigned int i = 0; i < keyCount && !key; ++i) {
        const PKCS11_KEY& k = keys[i];
        // A certificate without an id must not be paired: its empty id would equal that of an
        // unrelated key that has none either. It ends as NoKey.
        if (!k.isPrivate || it->info.id.empty()) continue;
        if (std::vector<unsigned char>(k.id, k.id + k.id_len) == it->info.id) key = &keys[i];
    }
    if (!key) {
        result.outcome = KeyOutcome::NoKey;
        return result;
    }
    EVP_PKEY* pkey = PKCS11_get_private_key(key);
    if (!pkey) return refused(std::move(result));
    result.key.reset(pkey);

    // Kept for a key that wants it at every use, and for one whose token
    // cannot tell; wiped for any other.
    if (!repeatedPin->kept.empty() && pinAtEveryUse(*module, slot, it->info.id) == EveryUse::No)
        repeatedPin->kept.clear();
    // With no PIN kept, later requests go to the caller's callback. It may be moved away only now,
    // since logIn above still needed it.
    if (repeatedPin->kept.empty()) repeatedPin->askPin = std::move(callbacks.askPin);
    // A key whose later PIN requests cannot be answered is not handed out. It is released here
    // while the module is still open.
    if (!answerRepeatedPins(*module, repeatedPin)) {
        result.key.reset();
        result.outcome = KeyOutcome::TokenRefused;
        ERR_clear_error();
        return result;
    }
    // The pointers are moved, so from here on the result's owner, not this function, keeps the
    // module open.
    auto session = std::make_shared<KeySession>();
    session->module = std::move(module);
    session->repeatedPin = std::move(repeatedPin);
    result.owner = std::move(session);
    result.outcome = KeyOutcome::Loaded;
    return result;
}

}  // namespace

StoreKey loadStoreKey(const std::string& subjectText, KeyCallbacks callbacks,
                      const std::string& module) {
    return loadKeyOf(
        [&](const StoreCertificate& c) { return containsIgnoringCase(c.subjectText, subjectText); },
        std::move(callbacks), module);
}

StoreKey loadStoreKey(const StoreCertificate& chosen, KeyCallbacks callbacks,
                      const std::string& module) {
    return loadKeyOf([&](const StoreCertificate& c) { return sameCertificate(chosen, c); },
                     std::move(callbacks), module);
}

}  // namespace platform
