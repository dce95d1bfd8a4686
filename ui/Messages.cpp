#include "ui/Messages.h"

#include <wx/msgdlg.h>

#include "ui/Text.h"

void showMessage(const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxCENTRE, nullptr);
}

bool askYesNo(const wxString& text, const wxString& caption) {
    wxMessageDialog dialog(nullptr, text, caption, wxYES_NO | wxNO_DEFAULT | wxCENTRE);
    dialog.SetYesNoLabels(tr8("Ano"), tr8("Ne"));
    return dialog.ShowModal() == wxID_YES;
}
