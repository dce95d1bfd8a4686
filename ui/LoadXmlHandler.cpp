#include "ui/MainDialog.h"

#include <wx/filedlg.h>
#include <wx/stattext.h>

#include "app/SharedState.h"
#include "sign/SubmissionChoice.h"
#include "ui/FileChoice.h"

void testDialog::OnLoadXml(wxCommandEvent&) {
    if (xmlFileDialog->ShowModal() != wxID_OK) return;
    StaticText4->SetLabel(xmlFileDialog->GetFilename());
    recordSubmissionChoice(sharedState(), chosenPath(*xmlFileDialog));
}
