/*
 * Reads the certificates on PKCS#11 tokens into plain records and loads the private key that
 * belongs to one of them. Both routes start with openModule, which reads the slots, and collect,
 * which lists the certificates in a repeatable order. readStore hands out the descriptions and
 * lets go of the module, while loadKeyOf logs in, matches a key by object id and returns it with
 * the module it depends on. That module also keeps the caller's callbacks, which readPinForSigning
 * uses when the key asks for its PIN again.
 */
#include "platform/TokenStore.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <locale.h>
#include <tuple>
#include <utility>
#include <wctype.h>

#include <libp11.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ui.h>

#include "common/Utf8.h"

namespace platform {

namespace {

struct Module;
int readPinForSigning(UI* ui, UI_STRING* uis);

// The loaded module with its slots. Everything libp11 hands out (certificates,
// keys, sessions) lives as long as this does. Two loads of one module in a
// process share the token's sessions and login, and releasing one would end
// the other's, so there is only ever one: readings and the loaded key share it.
struct Module {
    std::string path;
    PKCS11_CTX* ctx = nullptr;
    // Set only after PKCS11_CTX_load succeeds, so the destructor does not unload a context that
    // was never loaded.
    bool loaded = false;
    // The newest reading of the slots; earlier readings stay until the end,
    // as releasing slots ends every session on them, the key's too.
    PKCS11_SLOT* slots = nullptr;
    unsigned int slotCount = 0;
    std::vector<std::pair<PKCS11_SLOT*, unsigned int>> readings;
    UI_METHOD* uiMethod = nullptr;
    // Who asks for the PIN of a key that wants it for every signature.
    KeyCallbacks callbacks;
    PinRequest request;

    Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    // Slots are released while the context is still loaded, and the UI method outlives the context
    // that was given it. This also cleans up after openModule when it gives up halfway.
    ~Module() {
        for (auto& r : readings) PKCS11_release_all_slots(ctx, r.first, r.second);
        if (loaded) PKCS11_CTX_unload(ctx);
        if (ctx) PKCS11_CTX_free(ctx);
        if (uiMethod) UI_destroy_method(uiMethod);
    }
};

// Held weakly, so remembering the module does not keep it loaded: it goes with the last reading or
// key that shares it.
std::weak_ptr<Module>& liveModule() {
    static std::weak_ptr<Module> module;
    return module;
}

// The module with its slots read afresh: the live one while a key keeps it,
// else a new load, which also sees tokens created since.
bool readSlots(Module& m) {
    PKCS11_SLOT* slots = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_slots(m.ctx, &slots, &count) != 0) {
        ERR_clear_error();
        return false;
    }
    m.readings.emplace_back(slots, count);
    m.slots = slots;
    m.slotCount = count;
    return true;
}

std::shared_ptr<Module> openModule(const std::string& path) {
    std::shared_ptr<Module> live = liveModule().lock();
    // If the new reading fails the caller gets null, but the live module keeps its earlier slots
    // for the key that uses them.
    if (live && live->path == path) return readSlots(*live) ? live : nullptr;
    auto m = std::make_shared<Module>();
    m->path = path;
    m->ctx = PKCS11_CTX_new();
    if (!m->ctx) return nullptr;
    if (PKCS11_CTX_load(m->ctx, m->path.c_str()) != 0) {
        ERR_clear_error();
        return nullptr;
    }
    m->loaded = true;
    if (!readSlots(*m)) return nullptr;
    m->uiMethod = UI_create_method("PIN");
    if (!m->uiMethod) return nullptr;
    UI_method_set_reader(m->uiMethod, readPinForSigning);
    // The raw pointer comes back to readPinForSigning as user data. It stays valid because the
    // Module is never moved and its destructor frees the context before the members go.
    PKCS11_set_ui_method(m->ctx, m->uiMethod, m.get());
    if (!live) liveModule() = m;
    return m;
}

// Cuts the padding of a fixed-width field: "abc   " becomes "abc". Blanks in front or inside stay,
// and null gives an empty string.
std::string trimmed(const char* s) {
    std::string t = s ? s : "";
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
}

// Tokens that hold personal certificates: initialised ones, not the system's
// trust anchors that p11-kit also exposes.
bool isPersonalToken(const PKCS11_SLOT& slot) {
    const PKCS11_TOKEN* token = slot.token;
    if (!token || !token->initialized) return false;
    return trimmed(token->model) != "p11-kit-trust";
}

// slot and cert point into libp11's arrays and hold only while the Module lives; info owns its
// data and may outlive it.
struct TokenCert {
    PKCS11_SLOT* slot;
    PKCS11_CERT* cert;
    StoreCertificate info;
};

StoreCertificate describe(const PKCS11_TOKEN& token, const PKCS11_CERT& cert) {
    StoreCertificate c;
    c.tokenLabel = trimmed(token.label);
    if (cert.id && cert.id_len) c.id.assign(cert.id, cert.id + cert.id_len);
    X509* x = cert.x509;
    // The first call only measures. The second writes and moves p past the end, which is why it
    // gets a separate pointer. If encoding fails, der stays empty and sameCertificate matches
    // nothing to it.
    int len = i2d_X509(x, nullptr);
    if (len > 0) {
        c.der.resize(static_cast<size_t>(len));
        unsigned char* p = c.der.data();
        i2d_X509(x, &p);
    }
    c.subjectText = nameToText(X509_get_subject_name(x));
    c.issuerText = nameToText(X509_get_issuer_name(x));
    c.displayName = displayNameOf(x);
    c.notAfter = asn1TimeToSeconds(X509_get0_notAfter(x));
    return c;
}

// The store's certificates in their stable order, with the libp11 objects
// they came from.
std::vector<TokenCert> collect(Module& m) {
    std::vector<TokenCert> all;
    for (unsigned int i = 0; i < m.slotCount; ++i) {
        PKCS11_SLOT* slot = &m.slots[i];
        if (!isPersonalToken(*slot)) continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int count = 0;
        if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
            // An unreadable token is passed over, so the others are still listed.
            ERR_clear_error();
            continue;
        }
        std::vector<TokenCert> onToken;
        for (unsigned int j = 0; j < count; ++j) {
            if (!certs[j].x509) continue;
            onToken.push_back({slot, &certs[j], describe(*slot->token, certs[j])});
        }
        // Tokens report objects in no fixed order.
        std::stable_sort(
            onToken.begin(), onToken.end(), [](const TokenCert& a, const TokenCert& b) {
                // Ids compare byte by byte with a prefix first: {01}, {01 02}, {02}. The encoding
                // settles the order of certificates that share an id.
                return std::tie(a.info.id, a.info.der) < std::tie(b.info.id, b.info.der);
            });
        all.insert(all.end(), onToken.begin(), onToken.end());
    }
    return all;
}

std::string entryValue(const X509_NAME_ENTRY* e) {
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    if (len < 0) {
        ERR_clear_error();
        return {};
    }
    ossl::OsslBytesPtr owned(utf8);
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(len));
}

// Empty when the attribute is missing as well as when its value is empty or cannot be converted;
// displayNameOf moves on in each case.
std::string firstValueOf(const X509_NAME* name, int nid) {
    const int idx = X509_NAME_get_index_by_NID(name, nid, -1);
    if (idx < 0) return {};
    return entryValue(X509_NAME_get_entry(name, idx));
}

// Cuts only where a new character starts, so none is split. "čaj" is the bytes C4 8D 61 6A; with
// maxChars 2 the count reaches 2 after "a", and the cut falls at index 3, giving "ča".
std::string cutToCharacters(const std::string& s, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // A UTF-8 continuation byte belongs to the character before it.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == maxChars) return s.substr(0, i);
        ++chars;
    }
    return s;
}

// Created once and kept for the process. Naming the locale makes folding independent of the user's
// settings; if it cannot be created, folded uses the current locale instead.
locale_t foldingLocale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

std::wstring folded(const std::string& utf8) {
    // Text that is no UTF-8 folds to nothing.
    std::u32string chars;
    if (!decodeUtf8(utf8, chars)) chars.clear();
    std::wstring w(chars.begin(), chars.end());
    const locale_t loc = foldingLocale();
    for (wchar_t& c : w)
        c = loc ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc))
                : static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return w;
}

bool referenceToText(const std::string& reference, std::string& text) {
    static const char prefix[] = "cert://";
    if (reference.compare(0, sizeof prefix - 1, prefix) != 0) return false;
    text = reference.substr(sizeof prefix - 1);
    return true;
}

// libp11 asks through OpenSSL's UI when a key wants its PIN for every use.
int readPinForSigning(UI* ui, UI_STRING* uis) {
    // Strings that want no input are passed over with 1, a reader's success value; 0 makes the
    // key's request fail.
    const auto type = UI_get_string_type(uis);
    if (type != UIT_PROMPT && type != UIT_VERIFY) return 1;
    auto* owner = static_cast<Module*>(UI_get0_user_data(ui));
    if (!owner || !owner->callbacks.askPin) return 0;
    PinRequest req = owner->request;
    req.forSigning = true;
    // The flags read at login are stale by now: no warning rather than a wrong one.
    req.lastTry = false;
    SecretBytes pin;
    if (!owner->callbacks.askPin(req, pin)) return 0;
    // OpenSSL's UI keeps its own copy, which it wipes when it is done.
    return UI_set_result(ui, uis, pin.c_str()) == 0 ? 1 : 0;
}

// An empty encoding identifies nothing, so two records that both failed to encode do not count as
// the same.
bool sameCertificate(const StoreCertificate& a, const StoreCertificate& b) {
    return !b.der.empty() && a.tokenLabel == b.tokenLabel && a.id == b.id && a.der == b.der;
}

KeyOutcome loginFailure(const PKCS11_TOKEN& token, unsigned long err) {
    if (token.userPinLocked) return KeyOutcome::PinLocked;
    // libp11 puts the token's return value in the reason code.
    switch (ERR_GET_REASON(err)) {
        case 0xA0:  // CKR_PIN_INCORRECT
        case 0xA1:  // CKR_PIN_INVALID
        case 0xA2:  // CKR_PIN_LEN_RANGE
            return KeyOutcome::WrongPin;
        case 0xA4:  // CKR_PIN_LOCKED
            return KeyOutcome::PinLocked;
        default:
            return KeyOutcome::LoginFailed;
    }
}

}  // namespace

const std::string& defaultStoreModule() {
    static const std::string proxy = P11KIT_PROXY_MODULE;
    return proxy;
}

// Joins the values without their attribute names. Entries of one set are tied with " + ", others
// with ", ": values CZ, Test and 42 in sets 0, 1 and 1 give "CZ, Test + 42".
std::string nameToText(const X509_NAME* name) {
    std::string text;
    if (!name) return text;
    const int count = X509_NAME_entry_count(name);
    int lastSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(e);
        if (i > 0) text += set == lastSet ? " + " : ", ";
        lastSet = set;
        text += entryValue(e);
    }
    return text;
}

// Tries common name, unit, organization and e-mail in that order, then falls back to the subject's
// first entry of whatever type. A subject without entries gives an empty name.
std::string displayNameOf(X509* cert) {
    const X509_NAME* subject = X509_get_subject_name(cert);
    std::string name;
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                    NID_pkcs9_emailAddress}) {
        name = firstValueOf(subject, nid);
        if (!name.empty()) break;
    }
    if (name.empty() && X509_NAME_entry_count(subject) > 0)
        name = entryValue(X509_NAME_get_entry(subject, 0));
    return cutToCharacters(name, 127);
}

// timegm takes the broken-down time as UTC, so the process's time zone does not shift the result:
// "700101000100Z" gives 60.
std::int64_t asn1TimeToSeconds(const ASN1_TIME* t) {
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) {
        ERR_clear_error();
        return 0;
    }
    return static_cast<std::int64_t>(timegm(&tm));
}

// Both sides are folded the same way, so "ČÁP" contains "čáp". An empty part is found in any text.
bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return folded(text).find(folded(part)) != std::wstring::npos;
}

StoreListing readStore(StoreLocation location, const std::string& module) {
    StoreListing listing;
    if (location == StoreLocation::LocalMachine) {
        listing.opened = true;
        return listing;
    }
    std::shared_ptr<Module> m = openModule(module);
    if (!m) return listing;
    listing.opened = true;
    // Only the descriptions leave this function; the libp11 pointers beside them may die with `m`
    // at the return.
    for (TokenCert& tc : collect(*m)) listing.certificates.push_back(std::move(tc.info));
    return listing;
}

FoundCertificate findStoreCertificate(const std::string& reference, StoreLocation location,
                                      const std::string& module) {
    FoundCertificate result;
    // The store is read before the reference is checked, so `opened` tells about the module even
    // when the prefix is missing.
    StoreListing listing = readStore(location, module);
    result.opened = listing.opened;
    std::string text;
    if (!listing.opened || !referenceToText(reference, text)) return result;
    for (StoreCertificate& c : listing.certificates) {
        if (containsIgnoringCase(c.subjectText, text)) {
            result.found = true;
            result.certificate = std::move(c);
            break;
        }
    }
    return result;
}

namespace {
// The first certificate that `wanted` accepts fixes the token; after a login there, if one is
// needed, the private key with the same object id is taken. Returns that set no outcome leave the
// one StoreKey starts with.
StoreKey loadKeyOf(const std::function<bool(const StoreCertificate&)>& wanted,
                   KeyCallbacks callbacks, const std::string& modulePath) {
    StoreKey result;
    std::shared_ptr<Module> module = openModule(modulePath);
    if (!module) {
        result.outcome = KeyOutcome::StoreUnavailable;
        return result;
    }
    std::vector<TokenCert> certs = collect(*module);
    auto it = std::find_if(certs.begin(), certs.end(),
                           [&](const TokenCert& c) { return wanted(c.info); });
    if (it == certs.end()) {
        result.outcome = KeyOutcome::NoCertificate;
        return result;
    }
    PKCS11_SLOT* slot = it->slot;
    PKCS11_TOKEN* token = slot->token;
    PinRequest request;
    request.tokenLabel = it->info.tokenLabel;
    request.certificateName = it->info.displayName;
    request.lastTry = pinOnLastTry(token->userPinFinalTry, token->userPinLocked);

    if (token->loginRequired) {
        int loggedIn = 0;
        if (PKCS11_is_logged_in(slot, 0, &loggedIn) != 0) loggedIn = 0;
        if (!loggedIn) {
            // Stops before the user is asked for a PIN that the token would refuse anyway.
            if (token->userPinLocked) {
                result.outcome = KeyOutcome::PinLocked;
                return result;
            }
            // loginFailure judges by the newest queued error, so entries from earlier calls must
            // be gone before the login.
            ERR_clear_error();
            int rc;
            if (token->secureLogin) {
                if (callbacks.pinPadNotice) callbacks.pinPadNotice(request);
                rc = PKCS11_login(slot, 0, nullptr);
            } else {
                SecretBytes pin;
                const bool given = callbacks.askPin && callbacks.askPin(request, pin);
                // On a cancel rc is 0 only so that both cases share the wipe below; `given` is
                // tested before rc, so this does not pass for a login.
                rc = given ? PKCS11_login(slot, 0, pin.c_str()) : 0;
                pin.clear();
                if (!given) {
                    result.outcome = KeyOutcome::Cancelled;
                    return result;
                }
            }
            if (rc != 0) {
                result.outcome = loginFailure(*token, ERR_peek_last_error());
                ERR_clear_error();
                return result;
            }
        }
    }

    // Keys become visible only after the login; take the one sharing the id.
    PKCS11_KEY* keys = nullptr;
    unsigned int keyCount = 0;
    if (PKCS11_enumerate_keys(token, &keys, &keyCount) != 0) {
        ERR_clear_error();
        return result;
    }
    PKCS11_KEY* key = nullptr;
    for (unsigned int i = 0; i < keyCount && !key; ++i) {
        const PKCS11_KEY& k = keys[i];
        // A certificate without an id matches no key; otherwise it would pair with a private key
        // whose id is empty too.
        if (!k.isPrivate || it->info.id.empty()) continue;
        if (std::vector<unsigned char>(k.id, k.id + k.id_len) == it->info.id) key = &keys[i];
    }
    if (!key) return result;
    EVP_PKEY* pkey = PKCS11_get_private_key(key);
    if (!pkey) {
        ERR_clear_error();
        return result;
    }
    // Stored only once the key has loaded, so a failed attempt leaves an earlier key's callbacks
    // in place. After a success, later PIN questions on this module go to the newest callbacks.
    module->callbacks = std::move(callbacks);
    module->request = std::move(request);
    result.key.reset(pkey);
    // The key works through libp11's objects, so the module has to stay loaded for as long as the
    // key is used.
    result.owner = std::move(module);
    result.outcome = KeyOutcome::Loaded;
    return result;
}

}  // namespace

// A locked PIN has no try left, so the final-try flag counts only while the PIN is not locked.
bool pinOnLastTry(bool userPinFinalTry, bool userPinLocked) {
    return userPinFinalTry && !userPinLocked;
}

// Reads the tokens again, so a certificate removed since it was chosen is reported as not found.
FoundCertificate findChosenCertificate(const StoreCertificate& chosen, const std::string& module) {
    FoundCertificate result;
    StoreListing listing = readStore(StoreLocation::CurrentUser, module);
    result.opened = listing.opened;
    for (StoreCertificate& c : listing.certificates) {
        if (sameCertificate(c, chosen)) {
            result.found = true;
            result.certificate = std::move(c);
            break;
        }
    }
    return result;
}

// The lambda borrows subjectText, which is enough because loadKeyOf calls it only before
// returning. Of several matching subjects, the first in store order is taken.
StoreKey loadStoreKey(const std::string& subjectText, KeyCallbacks callbacks,
                      const std::string& module) {
    return loadKeyOf(
        [&](const StoreCertificate& c) { return containsIgnoringCase(c.subjectText, subjectText); },
        std::move(callbacks), module);
}

StoreKey loadStoreKey(const StoreCertificate& chosen, KeyCallbacks callbacks,
                      const std::string& module) {
    return loadKeyOf([&](const StoreCertificate& c) { return sameCertificate(c, chosen); },
                     std::move(callbacks), module);
}

}  // namespace platform
