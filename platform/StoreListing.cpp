/*
 * Lists the certificates on the tokens a PKCS#11 module shows and finds one of them by subject
 * text or by exact identity. tokenCertificates pairs libp11's own pointers with a plain
 * description made by describe; readStore passes on just the descriptions, which own their data
 * and outlive the module. Both find functions take a fresh listing and return its first match.
 * Their `opened` tells a store that could not be opened from one without a match.
 */
#include "platform/StoreListing.h"

#include <algorithm>
#include <cwctype>
#include <locale.h>
#include <tuple>
#include <utility>
#include <wctype.h>

#include <openssl/err.h>

#include "cert/CertNames.h"
#include "cert/CertTimes.h"
#include "common/Utf8.h"

namespace platform {

namespace {

StoreCertificate describe(const PKCS11_TOKEN& token, const PKCS11_CERT& cert) {
    StoreCertificate c;
    c.tokenLabel = tokenText(token.label);
    if (cert.id && cert.id_len) c.id.assign(cert.id, cert.id + cert.id_len);
    const X509* x = cert.x509;
    // The first call only measures. The second writes and advances the pointer it is given, hence
    // the copy in p. If encoding fails, der stays empty and sameCertificate will not match this
    // entry.
    const int len = i2d_X509(x, nullptr);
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

// Created once and kept for the life of the process. It lowers letters beyond ASCII whatever the
// user's locale is, without changing the global one; if it cannot be created, folded falls back to
// the global locale.
locale_t foldingLocale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

// Lowering goes character by character: "Č" and "č" fold alike, but "ß" and "SS" stay different.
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
    // sizeof counts the closing zero, so the prefix is 8 - 1 = 7 characters long. `text` is left
    // alone when the prefix does not fit.
    if (reference.compare(0, sizeof prefix - 1, prefix) != 0) return false;
    text = reference.substr(sizeof prefix - 1);
    return true;
}

}  // namespace

// The slot and certificate pointers returned belong to the module and must not be used after it is
// closed.
std::vector<TokenCertificate> tokenCertificates(Module& m) {
    std::vector<TokenCertificate> all;
    for (unsigned int i = 0; i < m.slotCount; ++i) {
        PKCS11_SLOT* slot = &m.slots[i];
        if (!isPersonalToken(*slot)) continue;
        PKCS11_CERT* certs = nullptr;
        unsigned int count = 0;
        if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
            // One unreadable token does not spoil the listing: its error is dropped, so that it is
            // not reported for a later operation, and the other tokens are still read.
            ERR_clear_error();
            continue;
        }
        std::vector<TokenCertificate> onToken;
        for (unsigned int j = 0; j < count; ++j) {
            if (!certs[j].x509) continue;
            onToken.push_back({slot, &certs[j], describe(*slot->token, certs[j])});
        }
        // Tokens report objects in no fixed order.
        std::stable_sort(onToken.begin(), onToken.end(),
                         [](const TokenCertificate& a, const TokenCertificate& b) {
                             // By id first, then by encoding, so certificates sharing an id also
                             // get a fixed order.
                             return std::tie(a.info.id, a.info.der) <
                                    std::tie(b.info.id, b.info.der);
                         });
        all.insert(all.end(), onToken.begin(), onToken.end());
    }
    return all;
}

StoreListing readStore(StoreLocation location, const std::string& module) {
    StoreListing listing;
    // No module is loaded for the machine's store. It counts as opened and empty, so a search
    // there ends as not found, not as a store that failed to open.
    if (location == StoreLocation::LocalMachine) {
        listing.opened = true;
        return listing;
    }
    std::shared_ptr<Module> m = openModule(module);
    if (!m) return listing;
    listing.opened = true;
    for (TokenCertificate& tc : tokenCertificates(*m))
        listing.certificates.push_back(std::move(tc.info));
    return listing;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return folded(text).find(folded(part)) != std::wstring::npos;
}

FoundCertificate findStoreCertificate(const std::string& reference, StoreLocation location,
                                      const std::string& module) {
    FoundCertificate result;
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

// The token label counts too, so copies of one certificate on tokens with different labels are
// told apart. A choice without an encoding matches nothing, since label and id alone do not prove
// identity.
bool sameCertificate(const StoreCertificate& chosen, const StoreCertificate& candidate) {
    return !chosen.der.empty() && chosen.tokenLabel == candidate.tokenLabel &&
           chosen.id == candidate.id && chosen.der == candidate.der;
}

FoundCertificate findChosenCertificate(const StoreCertificate& chosen, const std::string& module) {
    FoundCertificate result;
    // The store is read anew, so a certificate whose token has been removed since it was chosen is
    // not found.
    StoreListing listing = readStore(StoreLocation::CurrentUser, module);
    result.opened = listing.opened;
    for (StoreCertificate& c : listing.certificates) {
        if (sameCertificate(chosen, c)) {
            result.found = true;
            result.certificate = std::move(c);
            break;
        }
    }
    return result;
}

}  // namespace platform
