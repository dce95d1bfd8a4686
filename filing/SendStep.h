// Sending a signed submission, as "Odeslat" and `tarnovel-cli send` do it:
// the checks before anything leaves (the signature is the one of the file as
// it is now, the answer can be kept, it was not filed already), the sending
// itself, and what the answer means. The submission stays locked from the
// first check until its answer is kept.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/FileLock.h"
#include "filing/KeptFilings.h"
#include "filing/Verdict.h"
#include "submit/Sending.h"

// What the user chose (submit/Sending.h).
using SendRequest = SendChoice;

enum class PrepareKind {
    Ready,    // the request is made; ask first when earlier is set
    Busy,     // another program works on this submission now
    Refused,  // problem says why nothing may be sent
};

// Everything a sending needs, with the submission's lock held.
struct PreparedSending {
    FileLock lock;
    SendPlan plan;
    // A filing of this submission the portal confirmed before
    // (filing/KeptFilings.h).
    std::optional<EarlierFilingFound> earlier;
};

struct PrepareOutcome {
    PrepareKind kind = PrepareKind::Refused;
    Verdict verdict = Verdict::InputProblem;
    std::optional<PlanProblem> problem;
    std::unique_ptr<PreparedSending> prepared;  // set when Ready
};

// The checks before sending; nothing on disk changes.
PrepareOutcome prepareSending(const SendRequest& request, const endpoint::Target& target);

// A filing earlier than this one makes sending again a second filing: it
// needs the user's explicit yes (the window asks, the command line wants
// --again). A dry run files nothing and needs none.
bool needsConsentToFileAgain(const PreparedSending& prepared);

// What a batch was told to do with a submission filed before.
enum class FiledBefore {
    Ask,        // a second filing needs the user's yes (the window asks)
    FileAgain,  // the user said yes beforehand (--again)
    Skip,       // the batch leaves filed submissions alone (--skip-filed)
};

enum class EarlierFilingStep {
    Send,          // nothing filed before, a dry run that may check it, or a yes given
    NeedsConsent,  // not sent: a second filing without the user's yes
    FiledEarlier,  // not sent: filed before, and that is what was asked for
};

struct EarlierFilingDecision {
    EarlierFilingStep step = EarlierFilingStep::Send;
    Verdict verdict = Verdict::Done;  // for a submission not sent
};

// Whether a submission with an earlier filing is sent. Skipped, it counts as
// done (it is filed), or as unknown when its receipt proves nothing (altered,
// or sealed by another); one that needs a yes not given is an input problem.
// A batch that skips filed submissions skips them in a dry run too: there is
// nothing left to check.
EarlierFilingDecision decideOnEarlierFiling(const PreparedSending& prepared, FiledBefore choice);

// Sends and keeps the answer; keepGoing is asked between steps (false cancels).
SendOutcome sendPrepared(PreparedSending& prepared, const std::function<bool()>& keepGoing);

// What an answer (or its absence) means for the filing.
Verdict verdictOf(const SendOutcome& outcome);

// Whether the outcome says the portal cannot be reached or gives no answer:
// no connection, a time-out, a refused connection, an unknown host, a proxy
// that does not let the sending through, a certificate that does not verify,
// a connection broken off, or a gateway that says the portal behind it is
// unavailable (HTTP 502, 503, 504). The next sending would meet the same, so
// a batch stops there. Any answer of the portal itself, a refusal or a list
// of errors included, is not this; nor is a signature that changed while it
// was sent.
bool portalNotThere(const SendOutcome& outcome);

// A submission a batch did not send because the portal was not there for
// an earlier one: as the one that met it, no connection.
constexpr Verdict kNotSentVerdict = Verdict::Unknown;
