// Answers the next question box with one of its buttons, noting what it
// showed: its text, caption, the labels of its buttons and its style.
#pragma once

#include <string>

#include <wx/msgdlg.h>
#include <wx/testing.h>

struct Question {
    std::string text, caption, yes, no, third;
    long style = 0;
};

class ExpectQuestion : public wxExpectModalBase<wxMessageDialog, ExpectQuestion> {
public:
    ExpectQuestion(int answer, Question* seen) : answer_(answer), seen_(seen) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        *seen_ = {dlg->GetMessage().utf8_string(),   dlg->GetTitle().utf8_string(),
                  dlg->GetYesLabel().utf8_string(),  dlg->GetNoLabel().utf8_string(),
                  dlg->GetHelpLabel().utf8_string(), dlg->GetMessageDialogStyle()};
        return answer_;
    }

private:
    int answer_;
    Question* seen_;
};
