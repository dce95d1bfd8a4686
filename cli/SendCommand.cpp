/*
 * Files each named submission with the portal in turn and reports one outcome per file.
 * sendCommand walks the list and hands each file to sendOne, which prepares the sending, decides
 * what an earlier filing means for it, sends, and folds the result into a FileReport: a word for
 * scripts, a verdict, a Czech line and JSON details. The only state carried from file to file is
 * the name of the one at which the portal was not there. Once it is set, the remaining files get a
 * notSent report without being tried.
 */
#include <string>

#include "cli/AnswerReport.h"
#include "cli/CommandStart.h"
#include "cli/Commands.h"
#include "filing/SendStep.h"
#include "frontend/SendTexts.h"

namespace cli {

namespace {

// The outcome's name for scripts.
std::string outcomeName(const SendOutcome& o) {
    // A dry run and a real one can end in the same kind, so dryRun picks the word. In an error
    // list cleanTestCheck is looked at first, before stops. Without it, a list that stops the
    // filing is "check-failed" in a dry run and "refused" in a real one.
    switch (o.kind) {
        case SendOutcomeKind::Filed:
            return "filed";
        case SendOutcomeKind::Offline:
            return o.dryRun ? "dry-run-handover" : "accepted-later";
        case SendOutcomeKind::ReceiptNotSaved:
            return "receipt-not-saved";
        case SendOutcomeKind::ReceiptUnverifiable:
            return "receipt-unverifiable";
        case SendOutcomeKind::TestFacility:
            return o.dryRun ? "checked" : "test-facility";
        case SendOutcomeKind::DryRunReceipt:
            return "dry-run-receipt";
        case SendOutcomeKind::ErrorList:
            if (o.cleanTestCheck) return o.dryRun ? "checked" : "test-mode";
            if (o.dryRun) return o.stops ? "check-failed" : "checked-with-warnings";
            return o.stops ? "refused" : "warnings-only";
        case SendOutcomeKind::UnexpectedAnswer: {
            // The status range decides the word: 404 gives "refused", 503 gives "server-error",
            // and 200 or 302 gives "unexpected-answer".
            const long s = o.transfer.httpStatus;
            if (s >= 400 && s < 500) return "refused";
            if (s >= 500 && s < 600) return "server-error";
            return "unexpected-answer";
        }
        case SendOutcomeKind::Cancelled:
        case SendOutcomeKind::NoConnection:
            break;
    }
    return "no-connection";
}

// To be called only when preparation did not end in Ready. Busy has to be answered first: for the
// other kinds problem is dereferenced unchecked, so it must be set.
std::string refusalName(const PrepareOutcome& prepared) {
    if (prepared.kind == PrepareKind::Busy) return "busy";
    switch (prepared.problem->kind) {
        case PlanRefusal::NoEmail:
            return "no-email";
        case PlanRefusal::EmailCharacter:
            return "bad-email";
        case PlanRefusal::SignatureUnreadable:
            return "not-signed";
        case PlanRefusal::SignatureTooLarge:
            return "signature-too-large";
        case PlanRefusal::StaleSignature:
            return "stale-signature";
        case PlanRefusal::AnswerCannotBeKept:
            return "cannot-keep-answer";
        case PlanRefusal::PortalAnswer:
            return "not-a-submission";
    }
    return "not-signed";
}

// A filing in one line: the window says the same at length.
std::string filedLine(const SendOutcome& o) {
    // Notes about kept files or a fallback follow the full stop on the same line. With no notes
    // the line ends at the stop, without a trailing space.
    const Receipt& r = o.receipt;
    std::string text = "podáno, číslo " + r.number + ", datum " + r.date + ", potvrzení " +
                       o.savedPath + "; " + texts::sealedByLine(r);
    const std::string notes = texts::oneLine(texts::keptAsideNote(o.kept, pathAsGiven) +
                                             texts::fallbackNote(o, pathAsGiven));
    return text + "." + (notes.empty() ? "" : " " + notes);
}

// The earlier filing's facts for scripts.
void earlierDetails(const EarlierFilingFound& earlier, JsonLine& j) {
    // The date is left out when it is not known, so a script finds no key rather than an empty
    // string.
    j.text("number", earlier.number);
    if (!earlier.date.empty()) j.text("date", earlier.date);
    j.flag("handover", earlier.handOver);
    j.path("earlier", earlier.path);
}

// The report goes to the output, the flag to the loop in sendCommand. The flag stays false when
// sendOne returns before sending, so a file that is refused or already filed does not stop the
// batch.
struct Sent {
    FileReport report;
    bool portalNotThere = false;  // the batch stops here unless --keep-going
};

// Works in three stages: prepare, decide on an earlier filing, send. The first two can end the
// work with a report of their own, and nothing is sent then.
Sent sendOne(const SendOptions& o, const std::string& xml) {
    Sent sent;
    FileReport& report = sent.report;
    report.file = xml;
    SendRequest request;
    request.xmlPath = xml;
    request.email = o.email;
    request.dryRun = o.dryRun;
    // The signature covers the archive when the archive is what was signed.
    request.eitherSigned = true;
    PrepareOutcome prepared = prepareSending(request, o.portal);
    // Set before the kind is checked, so a refusal carries it. A later stage that ends the work
    // replaces it with its own verdict.
    report.verdict = prepared.verdict;
    if (prepared.kind != PrepareKind::Ready) {
        report.outcome = refusalName(prepared);
        report.text = texts::oneLine(texts::prepareRefusal(prepared, xml, pathAsGiven));
        return sent;
    }
    // A reference into prepared, which must live until the end of the function. The Ready check
    // above has to come before this dereference.
    PreparedSending& sending = *prepared.prepared;
    // With both options set, skipFiled wins over again. With neither the choice is Ask, but no
    // question is put here: the decision comes back as a step other than Send, and the text names
    // the two options.
    const FiledBefore choice = o.skipFiled ? FiledBefore::Skip
                               : o.again   ? FiledBefore::FileAgain
                                           : FiledBefore::Ask;
    const EarlierFilingDecision decision = decideOnEarlierFiling(sending, choice);
    if (decision.step != EarlierFilingStep::Send) {
        // A step other than Send relies on sending.earlier being set, as it is dereferenced
        // without a check.
        const EarlierFilingFound& earlier = *sending.earlier;
        report.verdict = decision.verdict;
        earlierDetails(earlier, report.details);
        if (decision.step == EarlierFilingStep::FiledEarlier) {
            report.outcome = earlier.proven ? "filed-earlier" : "filed-earlier-unproven";
            report.text = texts::filedEarlier(earlier, pathAsGiven);
            return sent;
        }
        report.outcome = "already-filed";
        report.text =
            (earlier.handOver
                 ? "už bylo předáno ke zpracování (ID předání " + earlier.number + ")"
                 : "už bylo podáno (číslo " + earlier.number + ", " + earlier.date + ")") +
            "; znovu se odešle jen s volbou --again (volba --skip-filed ho přeskočí)";
        return sent;
    }
    const SendOutcome outcome = sendPrepared(sending, [] { return true; });
    sent.portalNotThere = portalNotThere(outcome);
    report.outcome = outcomeName(outcome);
    report.verdict = verdictOf(outcome);
    report.text = outcome.kind == SendOutcomeKind::Filed
                      ? filedLine(outcome)
                      : texts::oneLine(texts::outcomeText(
                            outcome, sending.plan.request.limits.maxAnswerBytes, pathAsGiven));
    // Appended to the text, so it has to come after the text has been assigned.
    const std::string afterword = texts::outcomeAfterword(outcome, pathAsGiven);
    if (!afterword.empty()) report.text += " " + texts::oneLine(afterword);

    JsonLine& j = report.details;
    addKeptReceipt(outcome, j);
    if (!outcome.offlineId.empty()) j.text("handover_id", outcome.offlineId);
    // A status of zero leaves the key out, so a script can tell that there was no HTTP answer to
    // speak of.
    if (outcome.transfer.httpStatus) j.number("http_status", outcome.transfer.httpStatus);
    addPortalSaid(outcome.findings, outcome.gatewayMessages, report);
    return sent;
}

// Builds the report for a file that was not tried. failedAt is the file that stopped the batch; it
// goes into the text and, as stopped_at, into the JSON.
FileReport notSent(const std::string& xml, const std::string& failedAt) {
    FileReport report;
    report.file = xml;
    report.outcome = "not-sent";
    report.verdict = kNotSentVerdict;
    report.text = texts::notSentPortalNotThere(failedAt, pathAsGiven) +
                  " Volba --keep-going zkusí odeslat každé podání i tak.";
    report.details.path("stopped_at", failedAt);
    return report;
}

}  // namespace

int sendCommand(const SendOptions& o, Output& out) {
    if (!readyForPortal(o.portal, out)) return out.exitCode();
    Progress progress(o.files.size());
    // Once the portal is not there, nothing more is tried: the rest would
    // meet the same, and the user sends them again when it is back.
    std::string stoppedAt;
    // With files a, b and c, where the portal is not there at b: a and b get reports from sendOne,
    // stoppedAt becomes b, and c is reported as not sent with stopped_at b. With keepGoing
    // stoppedAt stays empty and c is tried too.
    for (size_t i = 0; i < o.files.size(); ++i) {
        if (!stoppedAt.empty()) {
            out.file(notSent(o.files[i], stoppedAt));
            continue;
        }
        progress.show(i, o.files[i]);
        const Sent sent = sendOne(o, o.files[i]);
        progress.clear();
        out.file(sent.report);
        if (sent.portalNotThere && !o.keepGoing) stoppedAt = o.files[i];
    }
    out.summary();
    return out.exitCode();
}

}  // namespace cli
