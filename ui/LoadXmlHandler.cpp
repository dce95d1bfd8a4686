#include "ui/MainDialog.h"

#include <wx/filedlg.h>
#include <wx/stattext.h>

#include "ui/SharedState.h"
#include "ui/SubmissionChoice.h"
#include "ui/FileChoice.h"

void testDialog::OnLoadXml(wxCommandEvent&) {
    wxFileDialog& fileDialog = xmlDialog();
    if (fileDialog.ShowModal() != wxID_OK) return;
    const wxString path = chosenPath(fileDialog);
    rememberChoice(fileDialog, path);
    // A file name is text, not a label with mnemonics: keep any "&" in it.
    StaticText4->SetLabelText(fileNameOf(path));
    recordSubmissionChoice(sharedState(), path);
}
