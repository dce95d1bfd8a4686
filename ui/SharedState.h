// The process-wide values through which the dialog's handlers cooperate.
// Handlers never call one another; what one leaves for another lives here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/string.h>

#include "common/Ossl.h"
#include "filing/SigningIdentity.h"

// Exactly which certificate of the personal store the user picked: a subject
// text can be shared by several (last year's and this year's).
struct StoreChoice {
    std::string tokenLabel;
    std::vector<unsigned char> id;   // the token's object id, shared with its key
    std::vector<unsigned char> der;  // empty: no choice recorded
};

struct SharedState {
    // Flags are 0 or 1 and are always tested for == 1.
    int xmlLoaded = 0;
    wxString xmlPath;
    int xmlSigned = 0;
    int certLoaded = 0;

    ossl::X509Ptr signCert;
    // Whatever keeps a token-held key usable (its module and session). Declared
    // before signKey so that it is destroyed after it.
    std::shared_ptr<void> signKeyOwner;
    ossl::EvpPkeyPtr signKey;
    // The other certificates of loaded PKCS#12 files; nothing reads them.
    ossl::X509StackPtr caCerts;

    wxString certSubject;

    // The certificate picker's choice (a subject text) and what its entries refer to.
    std::string selectedCertName;
    std::map<int, std::string> pickerSubjects;
    int pickerEntryCount = 0;
    // The same choice exactly, set and cleared together with selectedCertName;
    // pickerChoices is keyed like pickerSubjects.
    StoreChoice selectedCert;
    std::map<int, StoreChoice> pickerChoices;

    // Replaces the signing key; the old key goes before the owner it may depend on.
    void setSignKey(ossl::EvpPkeyPtr key, std::shared_ptr<void> owner = {});
};

// The loaded certificate and key, as the signing step takes them.
Signer signerOf(const SharedState& state);

// The one instance the program uses.
SharedState& sharedState();

// Puts every value back to its initial state (tests start each case from here).
void resetSharedState();
