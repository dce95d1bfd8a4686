#include "ui/MainDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/font.h>
#include <wx/fontmap.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "ui/ControlIds.h"
#include "common/CryptoInit.h"
#include "ui/Text.h"
#include "ui/AboutBox.h"
#include "ui/CancelLabel.h"
#include "ui/FileChoice.h"

using namespace MainIds;

namespace {
// The two upper buttons carry a font of their own. "Terminal" exists on
// Windows only; elsewhere the toolkit falls back to its default face.
wxFont buttonFont() {
    wxFontEncoding encoding = wxFontMapper::Get()->CharsetToEncoding("WINDOWS-1250", false);
    if (encoding == wxFONTENCODING_SYSTEM) encoding = wxFONTENCODING_DEFAULT;
    return wxFont(wxNORMAL_FONT->GetPointSize(), wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL,
                  wxFONTWEIGHT_NORMAL, false, "Terminal", encoding);
}

constexpr int kButtonFlags = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
}  // namespace

testDialog::testDialog(wxWindow* parent, wxWindowID id) {
    Create(parent, id, tr8("Tarnovel " TARNOVEL_VERSION), wxDefaultPosition, wxDefaultSize,
           wxDEFAULT_DIALOG_STYLE, "id");

    rowSizer = new wxBoxSizer(wxHORIZONTAL);
    auto* infoColumn = new wxBoxSizer(wxVERTICAL);

    auto label = [&](wxWindowID labelId, const char* text, const wxSize& size, const char* name) {
        auto* l = new wxStaticText(this, labelId, tr8(text), wxDefaultPosition, size, 0, name);
        infoColumn->Add(l, 1, wxALL, 5);
        return l;
    };
    StaticText1 = label(ID_STATICTEXT1, "Načtený certifikát:", wxSize(300, 15), "ID_STATICTEXT1");
    StaticText2 = label(ID_STATICTEXT2, "Certifikát nenačten", wxDefaultSize, "ID_STATICTEXT2");
    StaticText6 = label(ID_STATICTEXT6, "Jméno nenačteno", wxDefaultSize, "ID_STATICTEXT6");
    StaticText7 = label(ID_STATICTEXT7, "Platnost nenačtena", wxDefaultSize, "ID_STATICTEXT7");
    StaticText3 = label(ID_STATICTEXT3, "Načtený XML soubor:", wxDefaultSize, "ID_STATICTEXT3");
    StaticText4 = label(ID_STATICTEXT4, "Soubor nenačten", wxDefaultSize, "ID_STATICTEXT4");

    CheckBox1 =
        new wxCheckBox(this, ID_CHECKBOX1, tr8("Posíláme kontrolní hlášení"), wxDefaultPosition,
                       wxDefaultSize, 0, wxDefaultValidator, "ID_CHECKBOX1");
    CheckBox1->SetValue(false);
    infoColumn->Add(CheckBox1, 1, wxALL, 5);

    CheckBox2 =
        new wxCheckBox(this, ID_CHECKBOX2, tr8("Jen ověřit na podatelně, nepodávat"),
                       wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "ID_CHECKBOX2");
    CheckBox2->SetValue(false);
    infoColumn->Add(CheckBox2, 1, wxALL, 5);

    StaticText5 = label(ID_STATICTEXT5, "E-mail odesílatele:", wxDefaultSize, "ID_STATICTEXT5");

    TextCtrl1 = new wxTextCtrl(this, ID_TEXTCTRL1, wxEmptyString, wxDefaultPosition,
                               wxSize(250, 24), 0, wxDefaultValidator, "ID_TEXTCTRL1");
    infoColumn->Add(TextCtrl1, 0, wxALL, 5);

    rowSizer->Add(infoColumn, 1, wxALL, 1);

    auto* buttonColumn = new wxBoxSizer(wxVERTICAL);
    auto button = [&](wxWindowID buttonId, const char* text, const char* name) {
        return new wxButton(this, buttonId, tr8(text), wxDefaultPosition, wxSize(150, 30), 0,
                            wxDefaultValidator, name);
    };
    Button1 = button(ID_BUTTON1, "Načíst certifikát", "ID_BUTTON1");
    Button1->SetFocus();
    Button1->SetFont(buttonFont());
    buttonColumn->Add(Button1, 1, kButtonFlags, 5);
    Button7 = button(ID_BUTTON7, "Certifikát ze souboru", "ID_BUTTON7");
    buttonColumn->Add(Button7, 1, kButtonFlags, 5);
    Button2 = button(ID_BUTTON2, "Načíst xml soubor", "ID_BUTTON2");
    Button2->SetFont(buttonFont());
    buttonColumn->Add(Button2, 1, kButtonFlags, 5);
    Button3 = button(ID_BUTTON3, "Podepsat", "ID_BUTTON3");
    buttonColumn->Add(Button3, 1, kButtonFlags, 5);
    Button4 = button(ID_BUTTON4, "Odeslat", "ID_BUTTON4");
    buttonColumn->Add(Button4, 1, kButtonFlags, 5);
    Button5 = button(ID_BUTTON5, "O programu", "ID_BUTTON5");
    buttonColumn->Add(Button5, 1, kButtonFlags, 5);
    Button6 = button(ID_BUTTON6, "Konec", "ID_BUTTON6");
    buttonColumn->Add(Button6, 1, kButtonFlags, 5);

    rowSizer->Add(buttonColumn, 0, wxALL, 0);
    SetSizer(rowSizer);

    rowSizer->Fit(this);
    rowSizer->SetSizeHints(this);

    Connect(ID_BUTTON1, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(testDialog::OnCertFromStore));
    Connect(ID_BUTTON7, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(testDialog::OnCertFromFile));
    Connect(ID_BUTTON2, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(testDialog::OnLoadXml));
    Connect(ID_BUTTON3, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(testDialog::OnSign));
    Connect(ID_BUTTON4, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(testDialog::OnSend));
    Connect(ID_BUTTON5, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(testDialog::OnAbout));
    Connect(ID_BUTTON6, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(testDialog::OnQuit));

    // The window does not need the crypto library: it is set up once the
    // window is shown, before the first button can be pressed.
    CallAfter([] { initCryptoLibrary(); });
}

// The member dialogs are made when first shown, not with the window: GTK's
// file chooser alone takes longer to build than the whole main dialog. Made
// once, each keeps its state between uses (folder and file, for example).
wxFileDialog& testDialog::pfxDialog() {
    if (!pfxFileDialog)
        pfxFileDialog = new wxFileDialog(this, tr8("Vybrat soubor"), wxEmptyString, wxEmptyString,
                                         certificateWildcard(), wxFD_OPEN, wxDefaultPosition,
                                         wxDefaultSize, "wxFileDialog");
    return *pfxFileDialog;
}

wxFileDialog& testDialog::xmlDialog() {
    if (!xmlFileDialog)
        xmlFileDialog = new wxFileDialog(this, tr8("Vyberte XML soubor z EPO"), wxEmptyString,
                                         wxEmptyString, submissionWildcard(), wxFD_OPEN,
                                         wxDefaultPosition, wxDefaultSize, "wxFileDialog");
    return *xmlFileDialog;
}

wxPasswordEntryDialog& testDialog::passwordEntry() {
    if (!passwordDialog)
        passwordDialog =
            new wxPasswordEntryDialog(this, wxEmptyString, tr8("Zadejte heslo k certifikátu"),
                                      wxEmptyString, wxOK | wxCANCEL | wxCENTRE, wxDefaultPosition);
    return *passwordDialog;
}

testDialog::~testDialog() {
    // A text entry dialog refuses a hidden parent: made while this dialog is
    // hidden, the password dialog is a top-level window of its own, which
    // would outlive us.
    if (passwordDialog && passwordDialog->GetParent() != this) delete passwordDialog;
}

void testDialog::OnAbout(wxCommandEvent&) {
    showAboutBox();
}

// The dialog's standard close handling ends the modal run with wxID_CANCEL.
void testDialog::OnQuit(wxCommandEvent&) {
    Close(true);
}
