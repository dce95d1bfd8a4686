// The yardstick for start-up: a wxWidgets dialog with one button, shown
// modally by an application object the way the program shows its own.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

class BareApp : public wxApp {
public:
    bool OnInit() override {
        wxDialog dialog(nullptr, wxID_ANY, "Bare dialog");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxButton(&dialog, wxID_ANY, "Button"), 0, wxALL, 5);
        dialog.SetSizerAndFit(sizer);
        dialog.ShowModal();
        return false;
    }
};

wxIMPLEMENT_APP(BareApp);
