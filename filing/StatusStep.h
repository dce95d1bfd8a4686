// Asking the portal about a submission filed earlier, as `tarnovel-cli
// status` and the window's "Zjistit stav" do it. With a receipt kept for the
// submission, the portal is asked for the filing's state; with only the
// hand-over of a large filing, for its receipt, which is then kept as a
// sending's receipt would be. Nothing is ever filed by asking: no request
// goes to the submission address. The submission stays locked while it is
// asked about, as while it is signed or sent.
//
// What an answer means (verdict):
//   Done             the state is known and is not a rejection (not processed
//                    yet, or processed), or the hand-over's receipt is kept
//                    and verifies;
//   RefusedByPortal  the tax application rejected the filing;
//   Unknown          no answer, an answer that is neither a known state nor a
//                    receipt, or findings instead of the hand-over's receipt
//                    (not processed yet, say: ask again later), or a receipt
//                    that does not verify or could not be kept;
//   InputProblem     nothing to ask about (no receipt or hand-over kept, or
//                    none gives its password), or the submission is busy or
//                    cannot be locked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "filing/KeptFilings.h"
#include "filing/Verdict.h"
#include "submit/Endpoint.h"
#include "submit/FilingQuery.h"
#include "submit/FilingState.h"
#include "submit/Sending.h"

enum class StatusOutcomeKind {
    NothingToAsk,      // no receipt or hand-over is kept for the submission
    NoPassword,        // the one kept (asked) gives no password to ask with
    Busy,              // another program works on this submission now
    LockFailed,        // the lock beside the submission cannot be made (lockPath, error)
    Cancelled,         // the user stopped it
    NoConnection,      // no answer; transfer says why
    State,             // the filing's state: state
    ReceiptFetched,    // the hand-over's receipt, kept: fetched says how (Filed,
                       // ReceiptUnverifiable, ReceiptNotSaved)
    TestFacility,      // the hand-over was answered with the test facility's receipt: not kept
    Findings,          // the portal answered with findings (not processed yet, ...)
    UnexpectedAnswer,  // anything else (transfer.httpStatus, gatewayMessages)
};

struct StatusOutcome {
    StatusOutcomeKind kind = StatusOutcomeKind::NothingToAsk;
    Verdict verdict = Verdict::InputProblem;
    FilingQuestion question = FilingQuestion::State;
    EarlierFilingFound asked;  // the receipt or hand-over asked about
    std::string lockPath;
    int error = 0;  // errno, for LockFailed
    // The transfer's status, reason, error, httpStatus, requestSent, proxy
    // and proxyStatus (body dropped).
    TransferResult transfer;
    FilingState state;
    std::vector<Finding> findings;
    // What the portal says in words in text tags, for an unexpected answer.
    std::vector<std::string> gatewayMessages;
    // The hand-over's receipt: read and kept exactly as a sending's
    // (submit/Sending.h concludeSending).
    SendOutcome fetched;
};

// Asks about the submission at xmlPath; keepGoing is asked between steps of
// the transfer (false cancels).
StatusOutcome askAboutFiling(const std::string& xmlPath, const endpoint::Target& target,
                             const std::function<bool()>& keepGoing);

// What the outcome means (see above).
Verdict verdictOf(const StatusOutcome& outcome);
