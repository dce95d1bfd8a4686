/*
 * Asks the portal what became of filings sent earlier and reports one answer per file.
 * statusCommand checks that the portal can be used and passes each file to statusOf, which puts
 * the question through askAboutFiling and turns the result into a word for scripts, a Czech line
 * and JSON details. No state passes between files, so unlike sending, a portal that does not
 * answer for one file does not keep the next from being asked about.
 */
#include <string>
#include <vector>

#include "cli/AnswerReport.h"
#include "cli/CommandStart.h"
#include "cli/Commands.h"
#include "filing/StatusStep.h"
#include "frontend/SendTexts.h"
#include "frontend/StatusTexts.h"

namespace cli {

namespace {

// The outcome's name for scripts.
std::string outcomeName(const StatusOutcome& o) {
    // Two kinds need a second look. A state is named by what the application said, with
    // "unknown-state" for a missing or unfamiliar one. A fetched receipt is named by its own
    // outcome, and one that is neither Filed nor ReceiptNotSaved counts as "receipt-unverifiable".
    switch (o.kind) {
        case StatusOutcomeKind::NothingToAsk:
            return "nothing-to-ask";
        case StatusOutcomeKind::NoPassword:
            return "no-password";
        case StatusOutcomeKind::Busy:
            return "busy";
        case StatusOutcomeKind::LockFailed:
            return "lock-failed";
        case StatusOutcomeKind::Cancelled:
        case StatusOutcomeKind::NoConnection:
            return "no-connection";
        case StatusOutcomeKind::State:
            switch (o.state.application) {
                case ApplicationState::NotYet:
                    return "not-processed-yet";
                case ApplicationState::Rejected:
                    return "rejected";
                case ApplicationState::Processed:
                    return "processed";
                case ApplicationState::Missing:
                case ApplicationState::Other:
                    break;
            }
            return "unknown-state";
        case StatusOutcomeKind::ReceiptFetched:
            switch (o.fetched.kind) {
                case SendOutcomeKind::Filed:
                    return "receipt-fetched";
                case SendOutcomeKind::ReceiptNotSaved:
                    return "receipt-not-saved";
                default:
                    break;
            }
            return "receipt-unverifiable";
        case StatusOutcomeKind::TestFacility:
            return "test-facility";
        case StatusOutcomeKind::Findings:
            return "findings";
        case StatusOutcomeKind::UnexpectedAnswer:
            break;
    }
    return "unexpected-answer";
}

FileReport statusOf(const std::string& xml, const endpoint::Target& portal) {
    const StatusOutcome o = askAboutFiling(xml, portal, [] { return true; });
    FileReport report;
    report.file = xml;
    report.outcome = outcomeName(o);
    report.verdict = o.verdict;
    report.text = texts::statusLine(o, xml, pathAsGiven);

    JsonLine& j = report.details;
    // An empty number means there is no filing to name, so all the keys about the question are
    // left out together.
    if (!o.asked.number.empty()) {
        j.text("asked", o.question == FilingQuestion::State ? "state" : "handover-receipt");
        // The key tells what sort of number it is: a filing handed over for later processing gives
        // handover_id, a finished one gives number.
        j.text(o.asked.handOver ? "handover_id" : "number", o.asked.number);
        if (!o.asked.date.empty()) j.text("date", o.asked.date);
        j.path("asked_with", o.asked.path);
    }
    // The fields go into an object of their own, under the names they came with, so they cannot
    // collide with the report's keys.
    if (o.kind == StatusOutcomeKind::State) {
        JsonLine state;
        for (const StateField& f : o.state.fields) state.text(f.name, f.value);
        j.object("state", state);
    }
    // The receipt in fetched is looked at only for the kinds that carry one.
    if (o.kind == StatusOutcomeKind::ReceiptFetched || o.kind == StatusOutcomeKind::TestFacility)
        addKeptReceipt(o.fetched, j);
    if (o.transfer.httpStatus) j.number("http_status", o.transfer.httpStatus);

    addPortalSaid(o.findings, o.gatewayMessages, report);
    return report;
}

}  // namespace

// If the portal cannot be used, it returns before the first file and without a summary.
int statusCommand(const StatusOptions& o, Output& out) {
    if (!readyForPortal(o.portal, out)) return out.exitCode();
    Progress progress(o.files.size());
    for (size_t i = 0; i < o.files.size(); ++i) {
        progress.show(i, o.files[i]);
        const FileReport report = statusOf(o.files[i], o.portal);
        progress.clear();
        out.file(report);
    }
    out.summary();
    return out.exitCode();
}

}  // namespace cli
