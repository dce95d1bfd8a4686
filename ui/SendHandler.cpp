#include "ui/MainDialog.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "ui/SharedState.h"
#include "submit/Sending.h"
#include "ui/Messages.h"
#include "ui/SendMessages.h"
#include "ui/SendProgress.h"
#include "ui/WxText.h"

void testDialog::OnSend(wxCommandEvent&) {
    if (const auto notice = preconditionNotice(sharedState())) {
        showMessage(notice->text, notice->caption);
        return;
    }
    if (const auto notice = trustFileNotice(portal_)) {
        showMessage(notice->text, notice->caption);
        return;
    }
    SendChoice choice;
    choice.xmlPath = fileSystemPath(sharedState().xmlPath);
    choice.email = TextCtrl1->GetValue().utf8_string();
    choice.controlStatement = CheckBox1->GetValue();
    choice.dryRun = CheckBox2->GetValue();
    SendPlan plan;
    if (const auto notice = planSendingNotice(choice, portal_, plan)) {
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
    // The plan limits the confirmation to the submission's permission bits.
    for (const Notice& notice : sendingNotices(result, plan))
        showMessage(notice.text, notice.caption);
}
