#include "filing/SendStep.h"

#include <vector>

#include "common/ParentFolder.h"

#include "filing/SubmissionCheck.h"
#include "filing/SubmissionLock.h"

PrepareOutcome prepareSending(const SendRequest& request, const endpoint::Target& target) {
    PrepareOutcome out;
    FileLock lock = lockSubmission(request.xmlPath);
    if (lock.status() == FileLock::Status::Busy) {
        out.kind = PrepareKind::Busy;
        return out;
    }
    if (!lock.locked()) {
        // Nothing can be made beside the submission: its answer neither.
        out.kind = PrepareKind::Refused;
        out.problem =
            PlanProblem{PlanRefusal::AnswerCannotBeKept, parentFolder(lock.path()), lock.error()};
        return out;
    }
    auto prepared = std::make_unique<PreparedSending>();
    if (auto problem = planSending(request, target, prepared->plan)) {
        // A glob over a folder catches the answers kept beside submissions:
        // say what the file is rather than ask to sign it.
        if (problem->kind == PlanRefusal::SignatureUnreadable &&
            checkSubmission(request.xmlPath).problem == SubmissionProblem::PortalAnswer)
            problem = PlanProblem{PlanRefusal::PortalAnswer, request.xmlPath};
        out.kind = PrepareKind::Refused;
        out.problem = std::move(problem);
        return out;
    }
    prepared->lock = std::move(lock);
    std::vector<EarlierFilingFound> kept =
        keptFilingsOf(prepared->plan.basePath, prepared->plan.confirmationPath, 1);
    if (!kept.empty()) prepared->earlier = std::move(kept.front());
    out.kind = PrepareKind::Ready;
    out.verdict = Verdict::Done;
    out.prepared = std::move(prepared);
    return out;
}

bool needsConsentToFileAgain(const PreparedSending& prepared) {
    return prepared.earlier.has_value() && !prepared.plan.dryRun;
}

EarlierFilingDecision decideOnEarlierFiling(const PreparedSending& prepared, FiledBefore choice) {
    if (!prepared.earlier) return {};
    switch (choice) {
        case FiledBefore::Skip:
            // Never sent again on its own; but a receipt that proves nothing
            // leaves the filing to be checked in the portal.
            return {EarlierFilingStep::FiledEarlier,
                    prepared.earlier->proven ? Verdict::Done : Verdict::Unknown};
        case FiledBefore::Ask:
            if (needsConsentToFileAgain(prepared))
                return {EarlierFilingStep::NeedsConsent, Verdict::InputProblem};
            break;
        case FiledBefore::FileAgain:
            break;
    }
    return {};
}

SendOutcome sendPrepared(PreparedSending& prepared, const std::function<bool()>& keepGoing) {
    const TransferResult result = runTransfer(prepared.plan.request, keepGoing);
    return concludeSending(result, prepared.plan);
}

Verdict verdictOf(const SendOutcome& o) {
    switch (o.kind) {
        case SendOutcomeKind::Filed:
            return Verdict::Done;
        case SendOutcomeKind::Offline: {
            // Handed over for later processing: filed, its receipt comes later.
            // In answer to a dry run it is no clean check, and with an error
            // status it is no plain hand-over (nothing seals one): look in the
            // portal.
            const long status = o.transfer.httpStatus;
            const bool plain = status == 0 || (status >= 200 && status < 300);
            return o.dryRun || !plain ? Verdict::Unknown : Verdict::Done;
        }
        case SendOutcomeKind::TestFacility:
            // The test installation answered: nothing can have been filed.
            return o.dryRun ? Verdict::Done : Verdict::RefusedByPortal;
        case SendOutcomeKind::ErrorList:
            if (o.cleanTestCheck) return o.dryRun ? Verdict::Done : Verdict::RefusedByPortal;
            if (o.stops) return Verdict::RefusedByPortal;
            // Warnings only: fine for a check, but a filing without its receipt is not known.
            return o.dryRun ? Verdict::Done : Verdict::Unknown;
        case SendOutcomeKind::UnexpectedAnswer: {
            const long status = o.transfer.httpStatus;
            if (status >= 400 && status < 500) return Verdict::RefusedByPortal;
            return Verdict::Unknown;
        }
        case SendOutcomeKind::ReceiptUnverifiable:
        case SendOutcomeKind::ReceiptNotSaved:
        case SendOutcomeKind::DryRunReceipt:
        case SendOutcomeKind::NoConnection:
        case SendOutcomeKind::Cancelled:
            return Verdict::Unknown;
    }
    return Verdict::Unknown;
}

bool portalNotThere(const SendOutcome& o) {
    if (o.kind == SendOutcomeKind::UnexpectedAnswer) {
        const long status = o.transfer.httpStatus;
        return status == 502 || status == 503 || status == 504;
    }
    if (o.kind != SendOutcomeKind::NoConnection) return false;
    switch (o.transfer.reason) {
        case FailureReason::Untrusted:
        case FailureReason::HostNotFound:
        case FailureReason::Refused:
        case FailureReason::TimedOut:
        case FailureReason::Broken:
        case FailureReason::Proxy:
        case FailureReason::Other:
        case FailureReason::None:
            return true;
        case FailureReason::TooLarge:     // the portal answered, at length
        case FailureReason::BodyChanged:  // the signature file, not the portal
            break;
    }
    return false;
}
