/*
 * Handles the send button and, when the user asks for it, the query about an earlier filing. A
 * press passes through the precondition and trust file checks, then prepareSending, then a
 * question if the submission seems to have been filed before, and only then sendPrepared. Each
 * exit records lastVerdict_, and refusals and results alike are shown as Notice boxes.
 */
#include "ui/MainDialog.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "filing/SendStep.h"
#include "filing/StatusStep.h"
#include "ui/Messages.h"
#include "ui/SendMessages.h"
#include "ui/SendProgress.h"
#include "ui/SharedState.h"
#include "ui/StatusMessages.h"
#include "ui/Text.h"
#include "ui/WxText.h"

namespace {
// Asks the portal about the submission filed before and shows what it says;
// files nothing.
Verdict showFilingState(wxWindow* parent, const std::string& xmlPath,
                        const endpoint::Target& portal) {
    StatusOutcome outcome;
    {
        // Windows and cursor come back before any message is shown.
        SendProgress progress(parent, tr8("Zjišťování stavu podání"),
                              tr8("Stav podání se zjišťuje na podatelně, čekejte prosím…"));
        // The step calls back into the progress window, which lets the window repaint and the
        // cancel button work while this handler is still running.
        outcome = askAboutFiling(xmlPath, portal, [&progress] { return progress.keepGoing(); });
    }
    for (const Notice& notice : statusNotices(outcome, xmlPath))
        showMessage(notice.text, notice.caption);
    return outcome.verdict;
}
}  // namespace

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
    // Path and e-mail are converted differently: the path to the file system's encoding, the
    // e-mail to UTF-8.
    request.xmlPath = fileSystemPath(sharedState().xmlPath);
    request.email = TextCtrl1->GetValue().utf8_string();
    request.controlStatement = CheckBox1->GetValue();
    request.dryRun = CheckBox2->GetValue();
    PrepareOutcome prepared = prepareSending(request, portal_);
    // Stored before the kind is tested, so a refused preparation leaves its own verdict behind.
    lastVerdict_ = prepared.verdict;
    if (prepared.kind != PrepareKind::Ready) {
        const Notice notice = prepareRefusalNotice(prepared, request.xmlPath);
        showMessage(notice.text, notice.caption);
        return;
    }
    // A reference into prepared, so it holds only as long as prepared.prepared does.
    PreparedSending& sending = *prepared.prepared;
    if (needsConsentToFileAgain(sending)) {
        const Notice question = earlierFilingQuestion(*sending.earlier);
        switch (askYesNoOr(question.text, tr8("Zjistit stav"), question.caption)) {
            case QuestionAnswer::Yes:
                // Leaves only the switch; the sending prepared above goes on below with its lock
                // still held.
                break;
            case QuestionAnswer::No:
                // Declining counts as an input problem, replacing the verdict that the preparation
                // gave.
                lastVerdict_ = Verdict::InputProblem;
                return;
            case QuestionAnswer::Third:
                // Nothing is sent: the sending and its lock go, and asking
                // takes the lock again.
                prepared.prepared.reset();
                lastVerdict_ = showFilingState(this, request.xmlPath, portal_);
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
