// Checking a receipt file as `tarnovel-cli receipt` does: whether it proves a
// filing, and if not, why not.
#pragma once

#include <optional>
#include <string>

#include "filing/Verdict.h"
#include "submit/Receipt.h"

enum class ReceiptCheckKind {
    Valid,         // sealed by the facility, names a complete filing
    Unreadable,    // the file cannot be read: error (errno), or notAFile, or tooLarge
    NotAReceipt,   // no PKCS#7 signedData with its content inside
    SealBroken,    // the seal does not match the content
    TestFacility,  // sealed by the portal's test installation: no filing
    Incomplete,    // the number, date or password is missing
    ForeignSeal,   // sealed by someone other than the facility
};

struct ReceiptCheck {
    ReceiptCheckKind kind = ReceiptCheckKind::Unreadable;
    Verdict verdict = Verdict::InputProblem;
    int error = 0;                   // Unreadable: errno, 0 when none applies
    bool notAFile = false;           // Unreadable: a folder, FIFO or device
    bool tooLarge = false;           // Unreadable: larger than any answer of the portal
    std::optional<Receipt> receipt;  // whatever could be read of it
};

// Only a valid receipt is Done; anything else proves no filing and is an
// input problem. trustFile: PEM roots for the chain; empty uses the system's.
ReceiptCheck checkReceiptFile(const std::string& path, const std::string& trustFile = {});
