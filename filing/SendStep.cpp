#include "filing/SendStep.h"

#include <algorithm>
#include <vector>

#include <dirent.h>

#include "common/Files.h"
#include "filing/SubmissionLock.h"
#include "submit/Answer.h"
#include "submit/FallbackFolder.h"
#include "submit/Portal.h"
#include "submit/Receipt.h"

namespace {

std::optional<std::string> readAnswerFile(const std::string& path) {
    const CappedRead file = readFileUpTo(path, portal::kMaxAnswerBytes);
    if (file.status != CappedReadStatus::Ok) return std::nullopt;
    return std::string(file.data.begin(), file.data.end());
}

// What an answer kept earlier says of a filing: a receipt naming one (also
// one that does not verify, or came to a dry run: it may still prove it), or
// a hand-over of a large filing.
std::optional<EarlierFilingFound> filingIn(const std::string& path) {
    const auto bytes = readAnswerFile(path);
    if (!bytes) return std::nullopt;
    if (const auto r = readReceiptUnchained(*bytes)) {
        if (!r->testFacility && !r->number.empty())
            return EarlierFilingFound{false, r->number, r->date};
        return std::nullopt;
    }
    // A large filing handed over for later processing is in the portal's
    // hands: sending it again would file it twice.
    const Answer a = readAnswer(*bytes);
    if (a.kind == AnswerKind::Offline) return EarlierFilingFound{true, a.offlineId, {}};
    return std::nullopt;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every answer kept for the submission: beside it under the confirmation's
// name or a name of its own (a receipt may be left under its number alone by
// a crash, or by a dry run), and in the fallback folders.
std::optional<EarlierFilingFound> earlierFilingBeside(const SendPlan& plan) {
    if (auto found = filingIn(plan.confirmationPath)) return found;
    const size_t slash = plan.basePath.find_last_of('/');
    const std::string folder = plan.basePath.substr(0, slash);
    const std::string name = plan.basePath.substr(slash + 1);
    std::vector<std::string> kept;
    if (DIR* dir = opendir(folder.empty() ? "/" : folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string entry = e->d_name;
            if ((startsWith(entry, name + "-potvrzeni") && endsWith(entry, ".p7s")) ||
                (startsWith(entry, name + "-predani") && endsWith(entry, ".xml")))
                kept.push_back(folder + "/" + entry);
        }
        closedir(dir);
    }
    for (std::string& elsewhere : fallbackAnswersOf(plan.basePath))
        kept.push_back(std::move(elsewhere));
    // The same order every time, whatever the folder's.
    std::sort(kept.begin(), kept.end());
    for (const std::string& path : kept)
        if (auto found = filingIn(path)) return found;
    return std::nullopt;
}

}  // namespace

PrepareOutcome prepareSending(const SendRequest& request, const endpoint::Target& target) {
    PrepareOutcome out;
    FileLock lock = lockSubmission(request.xmlPath);
    if (lock.status() == FileLock::Status::Busy) {
        out.kind = PrepareKind::Busy;
        return out;
    }
    if (!lock.locked()) {
        // Nothing can be made beside the submission: its answer neither.
        const size_t slash = lock.path().find_last_of('/');
        out.kind = PrepareKind::Refused;
        out.problem = PlanProblem{PlanRefusal::AnswerCannotBeKept,
                                  slash == std::string::npos ? "." : lock.path().substr(0, slash),
                                  lock.error()};
        return out;
    }
    auto prepared = std::make_unique<PreparedSending>();
    if (auto problem = planSending(request, target, prepared->plan)) {
        out.kind = PrepareKind::Refused;
        out.problem = std::move(problem);
        return out;
    }
    prepared->lock = std::move(lock);
    prepared->earlier = earlierFilingBeside(prepared->plan);
    out.kind = PrepareKind::Ready;
    out.verdict = Verdict::Done;
    out.prepared = std::move(prepared);
    return out;
}

bool needsConsentToFileAgain(const PreparedSending& prepared) {
    return prepared.earlier.has_value() && !prepared.plan.dryRun;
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
