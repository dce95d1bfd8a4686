/*
 * Answers modal dialogs for a test and finds and drives controls by window name. Each OnInvoked
 * notes or checks what the dialog holds, fills in the answer if it is to be accepted, and returns
 * the id that stands as the dialog's result. labelOf and clickButton look windows up through
 * findChild, which records a miss as a test failure.
 */
#include "tests/support/GuiTest.h"

#include <wx/app.h>
#include <wx/control.h>
#include <wx/filename.h>

int ExpectMessage::OnInvoked(wxMessageDialog* dlg) const {
    ShownMessage shown{dlg->GetMessage().utf8_string(), dlg->GetTitle().utf8_string(),
                       dlg->GetMessageDialogStyle()};
    if (log_) log_->push_back(shown);
    // An empty text_ skips only the text check; the caption is compared even when it is empty.
    if (!any_) {
        if (!text_.empty()) {
            EXPECT_EQ(shown.text, text_);
        }
        EXPECT_EQ(shown.caption, caption_) << "message: " << shown.text;
    }
    return wxID_OK;
}

int ExpectPassword::OnInvoked(wxPasswordEntryDialog* dlg) const {
    // Must come before SetValue, or the test would see its own answer.
    if (seen_) *seen_ = dlg->GetValue().utf8_string();
    if (id_ == wxID_OK) dlg->SetValue(wxString::FromUTF8(value_));
    return id_;
}

int ExpectFileChoice::OnInvoked(wxFileDialog* dlg) const {
    if (!message_.empty()) {
        EXPECT_EQ(dlg->GetMessage().utf8_string(), message_);
    }
    if (id_ == wxID_OK) dlg->SetPath(wxString::FromUTF8(path_));
    return id_;
}

wxWindow* findChild(wxWindow* parent, const char* name) {
    wxWindow* w = wxWindow::FindWindowByName(name, parent);
    EXPECT_NE(w, nullptr) << "no window named " << name;
    return w;
}

std::string labelOf(wxWindow* parent, const char* name) {
    wxWindow* w = findChild(parent, name);
    // GetLabelText drops mnemonic marks: "&Save" gives "Save".
    if (auto* control = dynamic_cast<wxControl*>(w)) return control->GetLabelText().utf8_string();
    return w ? w->GetLabel().utf8_string() : std::string();
}

void clickButton(wxWindow* parent, const char* name) {
    auto* button = dynamic_cast<wxButton*>(findChild(parent, name));
    ASSERT_NE(button, nullptr) << name << " is not a button";
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void flushEvents() {
    for (int i = 0; i < 3; ++i) wxTheApp->Yield(true);
}
