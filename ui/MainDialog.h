// The program's only window: what has been loaded, the user's inputs (the
// control-statement box, the dry-run box, the sender's e-mail) and the seven
// action buttons.
#pragma once

#include <string>

#include <wx/dialog.h>

#include <optional>

#include "filing/Verdict.h"
#include "platform/TokenStore.h"
#include "submit/Endpoint.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxFileDialog;
class wxPasswordEntryDialog;
class wxStaticText;
class wxTextCtrl;

class testDialog : public wxDialog {
public:
    testDialog(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~testDialog() override;

    // Button handlers; each tests its own preconditions in the shared state.
    void OnCertFromStore(wxCommandEvent& event);
    void OnCertFromFile(wxCommandEvent& event);
    void OnLoadXml(wxCommandEvent& event);
    void OnSign(wxCommandEvent& event);
    void OnSend(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnQuit(wxCommandEvent& event);

    // The check both certificate loaders end with: warns about a certificate
    // that is not yet valid or has expired, sets certLoaded and certSubject
    // and shows the owner and expiry date; then says so when it ends soon.
    void runValidityCheck();

    // Where "Odeslat" sends to and what it trusts: the published address and
    // the system's trust store unless the command line or SSL_CERT_FILE name
    // others, through the proxy the environment names.
    void setPortal(const endpoint::Target& portal) { portal_ = portal; }
    // The PKCS#11 module "Načíst certifikát" reads the tokens through.
    void setStoreModule(const std::string& module) { storeModule_ = module; }
    // What the last press of "Podepsat" or "Odeslat" came to, as the core
    // decided it (the tests hold it against the command line's exit code).
    std::optional<Verdict> lastVerdict() const { return lastVerdict_; }

private:
    // The member dialogs, made on first use.
    wxFileDialog& pfxDialog();
    wxFileDialog& xmlDialog();
    wxPasswordEntryDialog& passwordEntry();

    wxBoxSizer* rowSizer = nullptr;
    wxButton* Button1 = nullptr;
    wxButton* Button2 = nullptr;
    wxButton* Button3 = nullptr;
    wxButton* Button4 = nullptr;
    wxButton* Button5 = nullptr;
    wxButton* Button6 = nullptr;
    wxButton* Button7 = nullptr;
    wxCheckBox* CheckBox1 = nullptr;
    wxCheckBox* CheckBox2 = nullptr;
    wxFileDialog* pfxFileDialog = nullptr;
    wxFileDialog* xmlFileDialog = nullptr;
    wxPasswordEntryDialog* passwordDialog = nullptr;
    wxStaticText* StaticText1 = nullptr;
    wxStaticText* StaticText2 = nullptr;
    wxStaticText* StaticText3 = nullptr;
    wxStaticText* StaticText4 = nullptr;
    wxStaticText* StaticText5 = nullptr;
    wxStaticText* StaticText6 = nullptr;
    wxStaticText* StaticText7 = nullptr;
    wxTextCtrl* TextCtrl1 = nullptr;
    endpoint::Target portal_ = endpoint::production();
    std::string storeModule_ = platform::defaultStoreModule();
    std::optional<Verdict> lastVerdict_;
};
