#include "ui/MainDialog.h"

#include <new>

#include <wx/stattext.h>

#include "frontend/CertificateTexts.h"
#include "ui/SharedState.h"
#include "ui/Text.h"
#include "cert/CertNames.h"
#include "platform/TokenStore.h"
#include "ui/CertPicker.h"
#include "ui/Messages.h"
#include "ui/PinPrompt.h"

using platform::StoreLocation;

namespace {
// A lookup in one location; a store that cannot be opened finds nothing.
bool findIn(const std::string& reference, StoreLocation location, const std::string& module,
            platform::StoreCertificate& found) {
    platform::FoundCertificate r = platform::findStoreCertificate(reference, location, module);
    if (!r.opened) showMessage(u8("Failed to open 'My system store'"));
    if (!r.found) return false;
    found = std::move(r.certificate);
    return true;
}

// The exact certificate the picker named, on the current user's tokens.
bool findChosen(const platform::StoreCertificate& chosen, const std::string& module,
                platform::StoreCertificate& found) {
    platform::FoundCertificate r = platform::findChosenCertificate(chosen, module);
    if (!r.opened) showMessage(u8("Failed to open 'My system store'"));
    if (!r.found) return false;
    found = std::move(r.certificate);
    return true;
}

}  // namespace

void testDialog::OnCertFromStore(wxCommandEvent&) {
    SharedState& s = sharedState();
    CertVyber picker(nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize, storeModule_);
    picker.ShowModal();
    if (s.selectedCertName.empty()) return;

    StaticText2->SetLabel(tr8("Systémové úložiště"));
    const std::string reference = "cert://" + s.selectedCertName;

    // The picker names exactly one certificate; a subject text alone may fit
    // last year's expired one as well as this year's.
    platform::StoreCertificate chosen;
    chosen.tokenLabel = s.selectedCert.tokenLabel;
    chosen.id = s.selectedCert.id;
    chosen.der = s.selectedCert.der;
    const bool exact = !chosen.der.empty();

    platform::StoreCertificate found;
    if (exact ? !findChosen(chosen, storeModule_, found)
              : !findIn(reference, StoreLocation::CurrentUser, storeModule_, found) &&
                    !findIn(reference, StoreLocation::LocalMachine, storeModule_, found)) {
        showMessage(u8("nelze najít certifikát"));
        return;
    }

    const unsigned char* der = found.der.data();
    s.signCert.reset(d2i_X509(nullptr, &der, static_cast<long>(found.der.size())));
    if (!s.signCert) {
        showMessage(u8("Nelze převést certifikát"));
        return;
    }

    // A certificate outside its validity period still gets its key; the
    // check leaves certLoaded at 0 for it.
    runValidityCheck();

    std::string keyId;
    try {
        keyId = nameToText(X509_get_subject_name(s.signCert.get()));
    } catch (const std::bad_alloc&) {
        showMessage(u8("Nepodařilo se alokovat paměť"));
        return;
    }
    if (keyId.empty()) {
        showMessage(u8("Předmět certifikátu je prázdný"));
        return;
    }

    // The old key goes first: while it lives its token stays logged in, and
    // the PIN typed for the new key would not be checked.
    s.setSignKey(nullptr);
    platform::StoreKey key = exact
                                 ? platform::loadStoreKey(chosen, tokenPinCallbacks(), storeModule_)
                                 : platform::loadStoreKey(keyId, tokenPinCallbacks(), storeModule_);
    s.setSignKey(std::move(key.key), std::move(key.owner));
    if (!s.signKey) {
        s.certLoaded = 0;
        // What the token told us, before the general key message.
        const std::string why = texts::tokenKeyFailure(key.outcome, key.error);
        if (!why.empty()) showMessage(u8(why.c_str()));
        showMessage(u8(texts::kNoKeyForCertificate));
    }
}
