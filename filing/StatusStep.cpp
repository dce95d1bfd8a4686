/*
 * Asks the portal about a filing kept for a submission and turns the answer into an outcome.
 * askAboutFiling takes the lock, lets chooseFiling pick what to ask about, and runs the transfer.
 * A question about the state then goes through askState, one about a hand-over through
 * askHandOver, which has concludeSending read and keep the receipt. The verdict is derived from
 * the finished outcome, so kind and the fields it points to must be set before verdictOf is
 * called.
 */
#include "filing/StatusStep.h"

#include "filing/SendStep.h"
#include "filing/SubmissionLock.h"
#include "submit/AnswerScan.h"
#include "submit/Receipt.h"

namespace {

// The filing to ask about: a receipt (its state), or else a hand-over (its
// receipt). False when none is kept; asked then holds one kept without its
// password, if any.
bool chooseFiling(const std::vector<EarlierFilingFound>& kept, EarlierFilingFound& asked,
                  bool& withoutPassword) {
    withoutPassword = false;
    // Receipts are gone through first, hand-overs second, and the first one with a password wins.
    // With a receipt that lacks its password and a hand-over that has one, the first pass puts the
    // receipt in asked and returns false, so the outcome is NoPassword.
    for (const bool handOver : {false, true}) {
        bool anyOfKind = false;
        for (const EarlierFilingFound& f : kept) {
            if (f.handOver != handOver) continue;
            anyOfKind = true;
            if (!f.password.empty()) {
                // Replaces a filing without a password noted earlier in this pass. withoutPassword
                // may stay true then, so it means something only when the result is false.
                asked = f;
                return true;
            }
            if (!withoutPassword) asked = f;
            withoutPassword = true;
        }
        // A receipt is the proof itself: a hand-over beside it is not asked about.
        if (anyOfKind) return false;
    }
    return false;
}

// 200 and 299 count as plain; 300 does not, nor does 0.
bool plainAnswer(long status) {
    return status >= 200 && status < 300;
}

// Expects a transfer that was answered. With an HTTP status such as 404 the body is not read as a
// state at all, only searched for messages.
void askState(const TransferResult& result, StatusOutcome& out) {
    if (!plainAnswer(result.httpStatus)) {
        out.kind = StatusOutcomeKind::UnexpectedAnswer;
        out.gatewayMessages = gatewayMessages(result.body);
        return;
    }
    StateAnswer answer = readStateAnswer(result.body);
    switch (answer.kind) {
        case StateAnswerKind::State:
            out.kind = StatusOutcomeKind::State;
            out.state = std::move(answer.state);
            return;
        case StateAnswerKind::ErrorList:
            out.kind = StatusOutcomeKind::Findings;
            out.findings = std::move(answer.findings);
            return;
        case StateAnswerKind::Other:
            // A body that is neither a state nor an error list joins the unexpected answers below.
            break;
    }
    out.kind = StatusOutcomeKind::UnexpectedAnswer;
    out.gatewayMessages = gatewayMessages(result.body);
}

// Unlike askState, this also takes a transfer that was cancelled or got no answer: concludeSending
// sorts those out. The receipt test comes first, so a body that reads as a receipt is never
// dropped as a hand-over.
void askHandOver(const TransferResult& result, const SendPlan& plan, StatusOutcome& out) {
    // Asked for a receipt, the portal has no business handing over again:
    // nothing of that kind is kept.
    if (result.status == TransferStatus::Answered && !readReceiptUnchained(result.body) &&
        readAnswer(result.body).kind == AnswerKind::Offline) {
        out.kind = StatusOutcomeKind::UnexpectedAnswer;
        out.gatewayMessages = gatewayMessages(result.body);
        return;
    }
    out.fetched = concludeSending(result, plan);
    switch (out.fetched.kind) {
        case SendOutcomeKind::Filed:
        case SendOutcomeKind::ReceiptUnverifiable:
        case SendOutcomeKind::ReceiptNotSaved:
        case SendOutcomeKind::DryRunReceipt:
            // Four results share this kind, including a receipt that does not verify or was not
            // saved. The difference stays in fetched, from which verdictOf takes the verdict.
            out.kind = StatusOutcomeKind::ReceiptFetched;
            return;
        case SendOutcomeKind::TestFacility:
            out.kind = StatusOutcomeKind::TestFacility;
            return;
        case SendOutcomeKind::ErrorList:
            out.kind = StatusOutcomeKind::Findings;
            out.findings = out.fetched.findings;
            return;
        case SendOutcomeKind::Cancelled:
            out.kind = StatusOutcomeKind::Cancelled;
            return;
        case SendOutcomeKind::NoConnection:
            out.kind = StatusOutcomeKind::NoConnection;
            return;
        case SendOutcomeKind::Offline:
        case SendOutcomeKind::UnexpectedAnswer:
            break;
    }
    out.kind = StatusOutcomeKind::UnexpectedAnswer;
    out.gatewayMessages = out.fetched.gatewayMessages;
}

}  // namespace

StatusOutcome askAboutFiling(const std::string& xmlPath, const endpoint::Target& target,
                             const std::function<bool()>& keepGoing) {
    StatusOutcome out;
    // Lives until the function returns, so a fetched receipt is also kept under the lock.
    FileLock lock = lockSubmission(xmlPath);
    if (lock.status() == FileLock::Status::Busy) {
        out.kind = StatusOutcomeKind::Busy;
        out.verdict = verdictOf(out);
        return out;
    }
    if (!lock.locked()) {
        out.kind = StatusOutcomeKind::LockFailed;
        out.lockPath = lock.path();
        out.error = lock.error();
        out.verdict = verdictOf(out);
        return out;
    }
    // Filled in steps, without planSending: first where the answers lie, then the roots for
    // checking a receipt, and the request once a filing is chosen. concludeSending later works
    // from the same plan.
    SendPlan plan;
    placeAnswers(xmlPath, plan);
    plan.receiptRoots = target.receiptRoots;
    bool withoutPassword = false;
    if (!chooseFiling(keptFilingsOf(plan.basePath, plan.confirmationPath), out.asked,
                      withoutPassword)) {
        out.kind =
            withoutPassword ? StatusOutcomeKind::NoPassword : StatusOutcomeKind::NothingToAsk;
        if (withoutPassword)
            out.question =
                out.asked.handOver ? FilingQuestion::HandOverReceipt : FilingQuestion::State;
        out.verdict = verdictOf(out);
        return out;
    }
    out.question = out.asked.handOver ? FilingQuestion::HandOverReceipt : FilingQuestion::State;
    // chooseFiling returned true, so the password is not empty here.
    plan.request = filingQuestion(target, out.question, out.asked.number, out.asked.password);
    const TransferResult result = runTransfer(plan.request, keepGoing);
    // The outcome gets a copy without bodies; result stays whole, because the answer is still to
    // be read from it.
    out.transfer = withoutBodies(result);
    // For a hand-over, askHandOver deals with failed transfers itself. For a state they are sorted
    // out here, so askState sees only answered ones.
    if (out.question == FilingQuestion::HandOverReceipt) {
        askHandOver(result, plan, out);
    } else if (result.status == TransferStatus::Cancelled) {
        out.kind = StatusOutcomeKind::Cancelled;
    } else if (result.status != TransferStatus::Answered) {
        out.kind = StatusOutcomeKind::NoConnection;
    } else {
        askState(result, out);
    }
    out.verdict = verdictOf(out);
    return out;
}

// Two kinds need a second look: State depends on what the application reported, and ReceiptFetched
// on how the receipt was kept. An answered question can thus still give RefusedByPortal, when the
// state is Rejected.
Verdict verdictOf(const StatusOutcome& o) {
    switch (o.kind) {
        case StatusOutcomeKind::NothingToAsk:
        case StatusOutcomeKind::NoPassword:
        case StatusOutcomeKind::Busy:
        case StatusOutcomeKind::LockFailed:
            return Verdict::InputProblem;
        case StatusOutcomeKind::State:
            switch (o.state.application) {
                case ApplicationState::NotYet:
                case ApplicationState::Processed:
                    return Verdict::Done;
                case ApplicationState::Rejected:
                    return Verdict::RefusedByPortal;
                case ApplicationState::Missing:
                case ApplicationState::Other:
                    break;
            }
            return Verdict::Unknown;
        case StatusOutcomeKind::ReceiptFetched:
            // Picks the overload for a SendOutcome, so a fetched receipt is judged like one from a
            // sending: Filed gives Done, ReceiptNotSaved gives Unknown.
            return verdictOf(o.fetched);
        case StatusOutcomeKind::Cancelled:
        case StatusOutcomeKind::NoConnection:
        case StatusOutcomeKind::TestFacility:
        case StatusOutcomeKind::Findings:
        case StatusOutcomeKind::UnexpectedAnswer:
            return Verdict::Unknown;
    }
    return Verdict::Unknown;
}
