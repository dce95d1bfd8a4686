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
#include "filing/Verdict.h"
#include "submit/Sending.h"

// What the user chose (submit/Sending.h).
using SendRequest = SendChoice;

// A filing of this submission the portal confirmed before: a receipt, or a
// hand-over of a large filing whose receipt comes later.
struct EarlierFilingFound {
    bool handOver = false;
    std::string number;  // the receipt's number, or the hand-over's ID
    std::string date;    // empty for a hand-over
};

enum class PrepareKind {
    Ready,    // the request is made; ask first when earlier is set
    Busy,     // another program works on this submission now
    Refused,  // problem says why nothing may be sent
};

// Everything a sending needs, with the submission's lock held.
struct PreparedSending {
    FileLock lock;
    SendPlan plan;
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

// Sends and keeps the answer; keepGoing is asked between steps (false cancels).
SendOutcome sendPrepared(PreparedSending& prepared, const std::function<bool()>& keepGoing);

// What an answer (or its absence) means for the filing.
Verdict verdictOf(const SendOutcome& outcome);
