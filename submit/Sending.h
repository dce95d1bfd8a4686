// The send button's work without the window: what to send, and what to tell
// the user and keep on disk once the endpoint has answered (or not).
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

// The message when certificate, submission or signature is missing.
std::optional<Notice> preconditionNotice(const SharedState& state);

struct SendPlan {
    TransferRequest request;
    wxString confirmationPath;  // absolute
};

// Builds the request from the submission path and the e-mail as typed. A
// notice instead when the e-mail is empty or cannot be encoded, or when
// there is no signature file to send. Nothing on disk changes.
std::optional<Notice> planSending(const wxString& xmlPath, const wxString& email,
                                  const endpoint::Target& target, SendPlan& plan);

// Keeps a confirmation (replacing an earlier one only now that a successful
// answer is in hand) and returns the messages to show, in order.
std::vector<Notice> concludeSending(const TransferResult& result, const wxString& confirmationPath);
