// What the user sees while a submission travels: a window saying so with a
// cancel button, the busy cursor, and every other window of the program
// taking no input while still repainting.
#pragma once

#include <memory>

#include <wx/string.h>
#include <wx/utils.h>

class wxProgressDialog;
class wxWindow;

class SendProgress {
public:
    explicit SendProgress(wxWindow* parent);
    // The same for another errand to the portal, in its own words.
    SendProgress(wxWindow* parent, const wxString& title, const wxString& message);
    ~SendProgress();
    SendProgress(const SendProgress&) = delete;
    SendProgress& operator=(const SendProgress&) = delete;

    // Lets pending events run (repaint, the cancel button). False once the
    // user has asked to cancel.
    bool keepGoing();

private:
    wxBusyCursor busy_;
    std::unique_ptr<wxProgressDialog> dialog_;
};
