#include "ui/MainDialog.h"

#include <wx/checkbox.h>

#include "filing/SignStep.h"
#include "frontend/CertificateTexts.h"
#include "frontend/SignTexts.h"
#include "ui/Messages.h"
#include "ui/SharedState.h"
#include "ui/Text.h"
#include "ui/WxText.h"

void testDialog::OnSign(wxCommandEvent&) {
    SharedState& state = sharedState();
    if (state.certLoaded != 1 || state.xmlLoaded != 1) {
        lastVerdict_ = Verdict::InputProblem;
        showMessage(
            u8("Před podepsáním je třeba načíst certifikát a také podepisovaný xml "
               "soubor!"));
        return;
    }

    SigningSession session(signerOf(state));
    const SignOutcome out = session.sign(fileSystemPath(state.xmlPath), CheckBox1->GetValue());
    lastVerdict_ = out.verdict;
    switch (out.kind) {
        case SignOutcomeKind::Signed:
            showMessage(u8("Soubor byl podepsán. Pokračujte k odeslání, nebo soubor "
                           "zkontrolujte na stránkách EPO."),
                        u8("Hotovo"));
            state.xmlSigned = 1;
            return;
        case SignOutcomeKind::CertificateNotValid:
            // It was valid when loaded and has expired since.
            if (out.validity.notYetValid)
                showMessage(u8(texts::kNotYetValid), u8(texts::kNotYetValidCaption));
            else
                showMessage(u8(texts::kExpired), u8(texts::kExpiredCaption));
            return;
        default:
            showMessage(fromUtf8(texts::signRefusal(out, shownInWindow)));
            return;
    }
}
