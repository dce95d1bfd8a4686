#include "ui/Messages.h"

#include <wx/msgdlg.h>

void showMessage(const wxString& text, const wxString& caption) {
    wxMessageBox(text, caption, wxOK | wxCENTRE, nullptr);
}
