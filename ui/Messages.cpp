#include "ui/Messages.h"

#include <wx/msgdlg.h>

#include "ui/Text.h"

void showMessage(const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxCENTRE, nullptr);
}

QuestionAnswer askYesNoOr(const wxString& text, const wxString& third, const wxString& caption) {
    // The third button is the dialog's help button: a cancel button would be
    // what Escape presses.
    wxMessageDialog dialog(nullptr, text, caption, wxYES_NO | wxHELP | wxNO_DEFAULT | wxCENTRE);
    dialog.SetYesNoLabels(tr8("Ano"), tr8("Ne"));
    dialog.SetHelpLabel(third);
    switch (dialog.ShowModal()) {
        case wxID_YES:
            return QuestionAnswer::Yes;
        case wxID_HELP:
            return QuestionAnswer::Third;
        default:
            return QuestionAnswer::No;
    }
}
