// The dialog in which the user picks a signing certificate of the personal
// store. It loads nothing: it leaves the chosen subject text in
// sharedState().selectedCertName and exactly which certificate it was in
// sharedState().selectedCert ("Zrušit" empties both).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "platform/PickerFilter.h"
#include "platform/TokenStore.h"

class wxButton;
class wxChoice;

class CertVyber : public wxDialog {
public:
    // Position and size are accepted and not used: the layout decides. The
    // list is read through the PKCS#11 module `storeModule`.
    CertVyber(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize,
              const std::string& storeModule = platform::defaultStoreModule());
    ~CertVyber() override;

    void OnPickOk(wxCommandEvent& event);
    void OnPickCancel(wxCommandEvent& event);

private:
    void fillList(const std::string& storeModule);

    wxButton* Button1 = nullptr;
    wxButton* Button2 = nullptr;
    wxChoice* Choice1 = nullptr;
    // The pickerSubjects / pickerChoices key of each certificate entry, in list order.
    std::vector<int> entryKeys_;
};
