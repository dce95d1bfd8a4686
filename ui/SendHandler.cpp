#include "ui/MainDialog.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "app/FileModeLimit.h"
#include "app/Files.h"
#include "app/SharedState.h"
#include "submit/Sending.h"
#include "ui/Messages.h"
#include "ui/SendProgress.h"

void testDialog::OnSend(wxCommandEvent&) {
    if (const auto notice = preconditionNotice(sharedState())) {
        showMessage(notice->text, notice->caption);
        return;
    }
    SendChoice choice;
    choice.xmlPath = sharedState().xmlPath;
    choice.email = TextCtrl1->GetValue();
    choice.controlStatement = CheckBox1->GetValue();
    choice.dryRun = CheckBox2->GetValue();
    SendPlan plan;
    if (const auto notice = planSending(choice, portal_, plan)) {
        showMessage(notice->text, notice->caption);
        return;
    }
    if (const auto question = earlierFilingQuestion(plan))
        if (!askYesNo(question->text, question->caption)) return;
    TransferResult result;
    {
        // Windows and cursor come back before any message is shown.
        SendProgress progress(this);
        result = runTransfer(plan.request, [&progress] { return progress.keepGoing(); });
    }
    // The confirmation is no more open to others than the submission.
    const FileModeLimit modeLimit(fileSystemPath(sharedState().xmlPath));
    for (const Notice& notice : concludeSending(result, plan))
        showMessage(notice.text, notice.caption);
}
