#include "ui/MainDialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <wx/filedlg.h>
#include <wx/secretstore.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include "ui/SharedState.h"
#include "ui/Text.h"
#include "cert/Pkcs12File.h"
#include "filing/SigningIdentity.h"
#include "frontend/CertificateTexts.h"
#include "ui/Pkcs12Install.h"
#include "ui/WxText.h"
#include "ui/FileChoice.h"
#include "ui/Messages.h"

namespace {
// The password as UTF-8, overwritten when it goes out of scope. text must
// outlive it.
class Utf8Secret {
public:
    explicit Utf8Secret(const wxString& text) : bytes_(text.utf8_str()) {}
    ~Utf8Secret() { OPENSSL_cleanse(bytes_.data(), bytes_.length()); }
    Utf8Secret(const Utf8Secret&) = delete;
    Utf8Secret& operator=(const Utf8Secret&) = delete;
    const char* c_str() const { return bytes_.data(); }

private:
    wxScopedCharBuffer bytes_;
};

IdentityOutcome loadWithPasswordOf(wxPasswordEntryDialog& dialog, const wxString& path) {
    wxSecretString typed(dialog.GetValue());
    // The member dialog lives as long as the program: it must not keep the
    // secret once it has been used.
    dialog.SetValue(wxEmptyString);
    const Utf8Secret password(typed);
    return identityFromPkcs12(fileSystemPath(path), password.c_str());
}
}  // namespace

void testDialog::OnCertFromFile(wxCommandEvent&) {
    wxFileDialog& fileDialog = pfxDialog();
    if (fileDialog.ShowModal() != wxID_OK) return;
    wxPasswordEntryDialog& password = passwordEntry();
    password.SetValue(wxEmptyString);
    if (password.ShowModal() != wxID_OK) {
        password.SetValue(wxEmptyString);
        return;
    }
    const wxString path = chosenPath(fileDialog);
    rememberChoice(fileDialog, path);
    IdentityOutcome loaded = loadWithPasswordOf(password, path);
    const Pkcs12Failure failure = loaded.pkcs12;
    if (failure == Pkcs12Failure::TooLarge || failure == Pkcs12Failure::TooManyIterations) {
        // Not a certificate file to use: what was loaded before stays.
        showMessage(pkcs12FailureMessage(failure, path, loaded.pkcs12Iterations));
        return;
    }
    // Names may hold "&", which a label would take for a mnemonic.
    StaticText2->SetLabelText(fileNameOf(path));

    if (endsProgram(failure)) {
        showMessage(pkcs12FailureMessage(failure, path));
        if (failure == Pkcs12Failure::CannotOpen)
            std::fprintf(
                stderr, "%s: %s\n", fileSystemPath(path).c_str(),
                texts::pkcs12CannotOpenReason(loaded.pkcs12NotRegular, loaded.pkcs12Error).c_str());
        ERR_print_errors_fp(stderr);
        std::fflush(stderr);
        // Released while the crypto library is still whole: exit may run the
        // library's own clean-up before the shared state's destructor.
        dropSigningCertificate(sharedState());
        sharedState().caCerts.reset();
        std::exit(1);
    }
    if (failure != Pkcs12Failure::None) {
        // The file is fine but cannot sign: whatever was loaded before is
        // gone, so nothing stale is shown or used.
        dropSigningCertificate(sharedState());
        showMessage(pkcs12FailureMessage(failure, path));
        StaticText6->SetLabel(tr8("Jméno nenačteno"));
        StaticText7->SetLabel(tr8("Platnost nenačtena"));
        return;
    }
    // A certificate outside its validity is loaded and shown all the same;
    // the validity check warns and it may not sign.
    installIdentity(sharedState(), std::move(loaded.identity));
    runValidityCheck();
}
