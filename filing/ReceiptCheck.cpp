/*
 * Reads a receipt file up to a size cap, parses it and sorts it into one kind. A file that cannot
 * be read returns early and keeps the defaults, Unreadable and InputProblem, with one field
 * telling why. Only the last branch of the sorting sets the verdict to Done.
 */
#include "filing/ReceiptCheck.h"

#include "common/Files.h"
#include "submit/Portal.h"

ReceiptCheck checkReceiptFile(const std::string& path, const std::string& trustFile) {
    ReceiptCheck c;
    const CappedRead file = readFileUpTo(path, portal::kMaxAnswerBytes);
    switch (file.status) {
        case CappedReadStatus::Ok:
            break;
        case CappedReadStatus::NotRegular:
            c.notAFile = true;
            return c;
        case CappedReadStatus::TooLarge:
            c.tooLarge = true;
            return c;
        case CappedReadStatus::CannotOpen:
        case CappedReadStatus::ReadFailed:
            c.error = file.error;
            return c;
    }
    c.receipt = readReceipt(std::string(file.data.begin(), file.data.end()), trustFile);
    if (!c.receipt) {
        c.kind = ReceiptCheckKind::NotAReceipt;
        return c;
    }
    const Receipt& r = *c.receipt;
    // The order decides which reason is given when several apply. A test installation's receipt
    // without a filing number is reported as TestFacility, not Incomplete.
    if (!r.signatureValid)
        c.kind = ReceiptCheckKind::SealBroken;
    else if (r.testFacility)
        c.kind = ReceiptCheckKind::TestFacility;
    else if (!r.hasFiling)
        c.kind = ReceiptCheckKind::Incomplete;
    else if (!r.sealedByFacility)
        c.kind = ReceiptCheckKind::ForeignSeal;
    else {
        c.kind = ReceiptCheckKind::Valid;
        c.verdict = Verdict::Done;
    }
    return c;
}
