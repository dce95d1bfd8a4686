/*
 * Checks each given receipt file and reports the result, then prints the batch's summary. A bad
 * receipt does not stop the run; its verdict only weighs on the exit code.
 */
#include <string>

#include "cli/CommandStart.h"
#include "cli/Commands.h"
#include "filing/ReceiptCheck.h"
#include "frontend/ReceiptTexts.h"

namespace cli {

namespace {

const char* outcomeOf(ReceiptCheckKind kind) {
    switch (kind) {
        case ReceiptCheckKind::Valid:
            return "valid";
        case ReceiptCheckKind::TestFacility:
            return "test-facility";
        // Every other kind is "invalid" to scripts; the text and the verdict come from the check
        // itself and may tell more.
        default:
            return "invalid";
    }
}

FileReport check(const std::string& path) {
    const ReceiptCheck c = checkReceiptFile(path);
    FileReport report;
    report.file = path;
    report.verdict = c.verdict;
    report.outcome = outcomeOf(c.kind);
    report.text = texts::receiptCheckText(c);
    // Without a receipt in the result these members are missing altogether, not present and empty.
    if (const auto& r = c.receipt) {
        report.details.text("number", r->number)
            .text("date", r->date)
            .text("sealed_by", r->sealedBy)
            .flag("test_facility", r->testFacility)
            .flag("chain_trusted", r->chainTrusted);
    }
    return report;
}

}  // namespace

int receiptCommand(const std::vector<std::string>& files, Output& out) {
    if (!cryptoStarted(out)) return out.exitCode();
    for (const std::string& path : files) out.file(check(path));
    out.summary();
    return out.exitCode();
}

}  // namespace cli
