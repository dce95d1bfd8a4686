/*
 * Moves a loaded identity into the shared state or clears it out again, and words PKCS#12 failures
 * through the text functions in frontend.
 */
#include "ui/Pkcs12Install.h"

#include <string>
#include <utility>

#include "frontend/CertificateTexts.h"
#include "ui/SharedState.h"
#include "ui/WxText.h"

wxString pkcs12FailureMessage(Pkcs12Failure failure, const wxString& fullPath,
                              uint64_t iterations) {
    return fromUtf8(texts::pkcs12Failure(failure, fullPath.utf8_string(), iterations));
}

void installIdentity(SharedState& state, SigningIdentity identity) {
    state.signCert = std::move(identity.cert);
    state.setSignKey(std::move(identity.key), std::move(identity.keyOwner));
    if (!identity.others) return;
    if (!state.caCerts) {
        state.caCerts = std::move(identity.others);
        return;
    }
    // Shifting takes a certificate off the old stack, so from then on this loop owns it; a failed
    // push leaves it with no owner and it has to be freed here.
    while (X509* x = sk_X509_shift(identity.others.get())) {
        if (sk_X509_push(state.caCerts.get(), x) <= 0) X509_free(x);
    }
}

void dropSigningCertificate(SharedState& state) {
    state.signCert.reset();
    // The owner argument defaults to empty, so whatever kept a token key usable is let go as well.
    state.setSignKey(nullptr);
    state.certLoaded = 0;
    state.certSubject.clear();
}
