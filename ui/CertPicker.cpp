/*
 * Lists the current user's store certificates and hands the user's choice over through
 * sharedState(). The constructor builds the controls, connects the buttons and fills the list;
 * each listed certificate gets a key under which the shared maps keep its subject text and its
 * token label, id and DER. OK goes from list index to key to map entry and copies the result into
 * the selected fields, which the caller reads once ShowModal returns.
 */
#include "ui/CertPicker.h"

#include <ctime>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>

#include "ui/ControlIds.h"
#include "ui/SharedState.h"
#include "ui/Text.h"
#include "ui/Messages.h"

using namespace PickerIds;

namespace {
constexpr int kItemFlags = wxALL | wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL;
}

CertVyber::CertVyber(wxWindow* parent, wxWindowID id, const wxPoint&, const wxSize&,
                     const std::string& storeModule) {
    Create(parent, id, tr8("Výběr certifikátu"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxRESIZE_BORDER, "id");
    SetClientSize(wxDefaultSize);
    Move(wxDefaultPosition);

    auto* top = new wxFlexGridSizer(0, 1, 0, 0);
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, tr8("Certifikáty"));
    Choice1 = new wxChoice(this, ID_CHOICE1, wxDefaultPosition, wxSize(800, -1), 0, nullptr, 0,
                           wxDefaultValidator, "ID_CHOICE1");
    // The placeholder takes index 0, so certificate entries start at 1; OnPickOk relies on this.
    Choice1->SetSelection(Choice1->Append(tr8("Vyberte certifikát")));
    box->Add(Choice1, 1, kItemFlags, 5);
    top->Add(box, 1, kItemFlags, 5);

    auto* buttons = new wxFlexGridSizer(0, 3, 0, 0);
    Button1 = new wxButton(this, ID_BUTTON1, tr8("OK"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "ID_BUTTON1");
    buttons->Add(Button1, 1, kItemFlags, 5);
    Button2 = new wxButton(this, ID_BUTTON2, tr8("Zrušit"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "ID_BUTTON2");
    buttons->Add(Button2, 1, kItemFlags, 5);
    top->Add(buttons, 1, kItemFlags, 5);

    SetSizer(top);
    top->Fit(this);
    top->SetSizeHints(this);

    Connect(ID_BUTTON1, wxEVT_COMMAND_BUTTON_CLICKED, wxCommandEventHandler(CertVyber::OnPickOk));
    Connect(ID_BUTTON2, wxEVT_COMMAND_BUTTON_CLICKED,
            wxCommandEventHandler(CertVyber::OnPickCancel));

    // Must come after the placeholder is appended, or the first certificate would land on index 0
    // and could not be picked.
    fillList(storeModule);
}

CertVyber::~CertVyber() = default;

void CertVyber::fillList(const std::string& storeModule) {
    // Read afresh on every opening: a token plugged in meanwhile shows up.
    const platform::StoreListing store =
        platform::readStore(platform::StoreLocation::CurrentUser, storeModule);
    if (!store.opened) {
        showMessage(u8("Nelze otevřít úložiště certifikátů"));
        return;
    }
    SharedState& s = sharedState();
    for (const platform::StoreCertificate& cert : store.certificates) {
        // A skipped certificate gets neither a key nor a list entry, which keeps entryKeys_ in
        // step with the list.
        if (!pickerLists(cert, static_cast<std::int64_t>(std::time(nullptr)))) continue;
        // The counter lives in the shared state and runs on across openings: three entries get
        // keys 1 to 3, and two at the next opening get 4 and 5. Map entries from an earlier picker
        // are therefore not overwritten.
        const int key = ++s.pickerEntryCount;
        std::string& subject = s.pickerSubjects[key];
        subject = cert.subjectText;
        s.pickerChoices[key] = StoreChoice{cert.tokenLabel, cert.id, cert.der};
        entryKeys_.push_back(key);
        // The map keeps the text for the whole run, so the entry may point at it.
        Choice1->Append(wxString::FromUTF8(cert.displayName + " " + cert.issuerText),
                        static_cast<void*>(&subject));
    }
}

void CertVyber::OnPickOk(wxCommandEvent&) {
    const int sel = Choice1->GetSelection();
    // Neither the placeholder (0) nor an empty selection (wxNOT_FOUND, -1) writes a choice.
    if (sel > 0) {
        SharedState& s = sharedState();
        if (auto* subject = static_cast<std::string*>(Choice1->GetClientData(sel))) {
            s.selectedCertName = *subject;
            // Entry 2 in the list is entryKeys_[1]. An empty StoreChoice would make the caller
            // search by subject text alone.
            const size_t entry = static_cast<size_t>(sel) - 1;
            s.selectedCert =
                entry < entryKeys_.size() ? s.pickerChoices[entryKeys_[entry]] : StoreChoice{};
        }
    }
    Close();
}

void CertVyber::OnPickCancel(wxCommandEvent&) {
    // The caller takes an empty name as no choice and returns.
    sharedState().selectedCertName.clear();
    sharedState().selectedCert = StoreChoice{};
    Close();
}
