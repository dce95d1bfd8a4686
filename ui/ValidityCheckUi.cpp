#include "ui/MainDialog.h"

#include <wx/stattext.h>

#include "ui/SharedState.h"
#include "ui/Text.h"
#include "cert/Validity.h"
#include "frontend/CertificateTexts.h"
#include "ui/Messages.h"
#include "ui/WxText.h"

void testDialog::runValidityCheck() {
    SharedState& state = sharedState();
    const CertValidity v = checkValidity(state.signCert.get());
    state.certLoaded = 1;
    if (v.notYetValid) {
        showMessage(u8(texts::kNotYetValid), u8(texts::kNotYetValidCaption));
        state.certLoaded = 0;
    }
    if (v.expired) {
        showMessage(u8(texts::kExpired), u8(texts::kExpiredCaption));
        state.certLoaded = 0;
    }
    state.certSubject = wxString::FromUTF8(v.owner);
    // Owners such as "Novák & syn" keep their "&" (a label takes it for a mnemonic).
    StaticText6->SetLabelText(state.certSubject);
    StaticText7->SetLabel(tr8("Platnost certifikátu do: ") + wxString::FromUTF8(v.expiryDate));
    // It may sign, not for long: said once it is shown, the labels already new.
    if (v.endsSoon) showMessage(fromUtf8(texts::endsSoon(v)), u8(texts::kEndsSoonCaption));
}
