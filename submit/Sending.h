// The send button's work without the window: what to send, what to ask
// first, and what to tell the user and keep on disk once the portal has
// answered (or not).
#pragma once

#include <optional>
#include <vector>

#include <wx/string.h>

#include "submit/Endpoint.h"
#include "submit/Transfer.h"

struct SharedState;

// A message box to show: text and caption.
struct Notice {
    wxString text;
    wxString caption;
};

// The largest signature file that is sent: the whole file is read into
// memory, as is the submission it is checked against.
constexpr size_t kMaxSignatureBytes = 200u * 1024 * 1024;

// The message when certificate, submission or signature is missing.
std::optional<Notice> preconditionNotice(const SharedState& state);

// What the user chose in the main dialog.
struct SendChoice {
    wxString xmlPath;
    wxString email;                 // as typed
    bool controlStatement = false;  // the signature covers the ZIP beside the XML
    bool dryRun = false;            // the portal checks and files nothing
};

struct SendPlan {
    TransferRequest request;
    wxString basePath;          // absolute
    wxString confirmationPath;  // absolute
    bool dryRun = false;
    std::string receiptRoots;  // for the receipt's chain check; empty: the system's
};

// Builds the request. A notice instead when the e-mail is empty or cannot be
// encoded, or when the signature file is missing, too large or no longer
// holds exactly the current submission. Nothing on disk changes.
std::optional<Notice> planSending(const SendChoice& choice, const endpoint::Target& target,
                                  SendPlan& plan);

// The question (Ano/Ne) before filing again a submission whose receipt lies
// beside it. Nothing when there is none, or on a dry run.
std::optional<Notice> earlierFilingQuestion(const SendPlan& plan);

// Reads the answer, keeps what must be kept without losing an earlier
// receipt, and returns the messages to show, in order.
std::vector<Notice> concludeSending(const TransferResult& result, const SendPlan& plan);
