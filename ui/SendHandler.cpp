#include "ui/MainDialog.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "filing/SendStep.h"
#include "ui/Messages.h"
#include "ui/SendMessages.h"
#include "ui/SendProgress.h"
#include "ui/SharedState.h"
#include "ui/WxText.h"

void testDialog::OnSend(wxCommandEvent&) {
    if (const auto notice = preconditionNotice(sharedState())) {
        lastVerdict_ = Verdict::InputProblem;
        showMessage(notice->text, notice->caption);
        return;
    }
    if (const auto notice = trustFileNotice(portal_)) {
        lastVerdict_ = Verdict::InputProblem;
        showMessage(notice->text, notice->caption);
        return;
    }
    SendRequest request;
    request.xmlPath = fileSystemPath(sharedState().xmlPath);
    request.email = TextCtrl1->GetValue().utf8_string();
    request.controlStatement = CheckBox1->GetValue();
    request.dryRun = CheckBox2->GetValue();
    PrepareOutcome prepared = prepareSending(request, portal_);
    lastVerdict_ = prepared.verdict;
    if (prepared.kind != PrepareKind::Ready) {
        const Notice notice = prepareRefusalNotice(prepared, request.xmlPath);
        showMessage(notice.text, notice.caption);
        return;
    }
    PreparedSending& sending = *prepared.prepared;
    if (needsConsentToFileAgain(sending)) {
        const Notice question = earlierFilingQuestion(*sending.earlier);
        if (!askYesNo(question.text, question.caption)) {
            lastVerdict_ = Verdict::InputProblem;
            return;
        }
    }
    SendOutcome outcome;
    {
        // Windows and cursor come back before any message is shown.
        SendProgress progress(this);
        outcome = sendPrepared(sending, [&progress] { return progress.keepGoing(); });
    }
    lastVerdict_ = verdictOf(outcome);
    for (const Notice& notice : sendingNotices(outcome, sending.plan))
        showMessage(notice.text, notice.caption);
}
