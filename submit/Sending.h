// The send step without any window: what to send, and what to keep on disk
// once the portal has answered (or not). The outcome carries what happened
// and the facts to name; front ends put it in words. What to check and ask
// before sending is filing/SendStep.h's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/FileModeLimit.h"
#include "submit/Answer.h"
#include "submit/Endpoint.h"
#include "submit/KeptFile.h"
#include "submit/Transfer.h"

// The largest signature file that is sent. It is compared with the file it
// signs and sent in chunks, never held in memory whole.
constexpr size_t kMaxSignatureBytes = 200u * 1024 * 1024;

// What the user chose. Paths and e-mail are UTF-8.
struct SendChoice {
    std::string xmlPath;
    std::string email;              // as typed
    bool controlStatement = false;  // the signature covers the ZIP beside the XML
    // Either may be signed: the XML, or else the ZIP beside it (for a caller
    // that cannot tell which, as the command line).
    bool eitherSigned = false;
    bool dryRun = false;  // the portal checks and files nothing
};

struct SendPlan {
    TransferRequest request;
    std::string basePath;          // absolute
    std::string confirmationPath;  // absolute
    bool dryRun = false;
    std::string receiptRoots;  // for the receipt's chain check; empty: the system's
    // New files get at most these permission bits (the submission's).
    mode_t modeLimit = kNoFileModeLimit;
};

// Why nothing is sent.
enum class PlanRefusal {
    NoEmail,
    EmailCharacter,       // detail: the character that cannot be sent (UTF-8)
    SignatureUnreadable,  // detail: the signature's path (missing, unreadable or empty)
    SignatureTooLarge,    // detail: the signature's path
    // detail: the signed file, which no longer matches its signature, or the
    // XML when the archive signed no longer holds exactly the XML
    StaleSignature,
    // The portal's answer could not be kept beside the submission (the
    // folder cannot be written to, a name is too long or taken by anything
    // but a file); detail: the folder or name at fault, error: why.
    AnswerCannotBeKept,
    // Found by the send step for a file with no signature: the file is an
    // answer of the portal kept beside a submission (a hand-over, an error
    // list), not a submission; detail: the file.
    PortalAnswer,
};
struct PlanProblem {
    PlanRefusal kind;
    std::string detail;
    int error = 0;  // errno, for AnswerCannotBeKept
};

// Where the answers of the submission at xmlPath are kept: the absolute
// confirmationPath and basePath, and the modeLimit of what is written.
void placeAnswers(const std::string& xmlPath, SendPlan& plan);

// Builds the request, or says why not: the e-mail is empty or cannot be
// encoded, or the signature file is missing, too large or no longer holds
// exactly the current submission, or the answer would have nowhere to go
// beside it. Nothing on disk changes.
std::optional<PlanProblem> planSending(const SendChoice& choice, const endpoint::Target& target,
                                       SendPlan& plan);

enum class SendOutcomeKind {
    Cancelled,     // the user stopped it; transfer says whether it had gone out
    NoConnection,  // no answer; transfer says why
    // A verified receipt, kept at savedPath; also one that arrived whole
    // before the connection broke (transfer then says how it broke).
    Filed,
    // A receipt that does not verify, names no filing or was sealed by
    // someone other than the facility; kept at savedPath.
    ReceiptUnverifiable,
    // A receipt that could be written neither to savedPath nor to the
    // fallback folder (kept.error).
    ReceiptNotSaved,
    TestFacility,   // a receipt sealed by the test facility: nothing filed, nothing kept
    DryRunReceipt,  // a dry run answered with a real receipt, kept at savedPath if kept.ok
    ErrorList,      // the portal's list of findings
    Offline,        // taken for later processing; the acknowledgement kept at savedPath if kept.ok
    UnexpectedAnswer,  // anything else (transfer.httpStatus)
};

struct SendOutcome {
    SendOutcomeKind kind = SendOutcomeKind::UnexpectedAnswer;
    bool dryRun = false;
    // The transfer's status, reason, error, httpStatus, requestSent, proxy and
    // proxyStatus (body and partialBody dropped).
    TransferResult transfer;
    // ErrorList: each finding as the portal wrote it.
    std::vector<Finding> findings;
    // UnexpectedAnswer and Offline: what the portal says in words in text
    // tags, in order (UTF-8), whatever the HTTP status.
    std::vector<std::string> gatewayMessages;
    Receipt receipt;
    bool cleanTestCheck = false;  // ErrorList: only the test mode's note
    bool stops = false;           // ErrorList: a finding stops the filing
    std::string offlineId, offlinePassword;
    std::string savedPath;  // where the answer was (to be) written
    KeptFile kept;          // how writing it went; kept.asidePath names an earlier file kept
    // The answer could not be kept beside the submission, at besidePath,
    // for besideError (errno); it lies at savedPath in the fallback folder
    // (submit/FallbackFolder.h).
    bool inFallbackFolder = false;
    std::string besidePath;
    int besideError = 0;
};

// Reads the answer, keeps what must be kept without losing an earlier
// receipt, and says what happened (what that means for the filing is
// filing/SendStep.h's verdictOf).
SendOutcome concludeSending(const TransferResult& result, const SendPlan& plan);
