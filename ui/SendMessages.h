// The send step in the dialog's words: the message boxes for a refusal, the
// question before filing twice, and what the portal's answer means.
#pragma once

#include <optional>
#include <vector>

#include <wx/string.h>

#include "submit/Sending.h"

struct SharedState;

// A message box to show: text and caption.
struct Notice {
    wxString text;
    wxString caption;
};

// The message when certificate, submission or signature is missing.
std::optional<Notice> preconditionNotice(const SharedState& state);

// planSending, with the message for a refusal.
std::optional<Notice> planSendingNotice(const SendChoice& choice, const endpoint::Target& target,
                                        SendPlan& plan);
Notice planRefusalNotice(const PlanProblem& problem);

// The message when the trust store named by SSL_CERT_FILE cannot be read.
std::optional<Notice> trustFileNotice(const endpoint::Target& target);

// The question (Ano/Ne) before filing again a submission whose receipt lies
// beside it. Nothing when there is none, or on a dry run.
std::optional<Notice> earlierFilingQuestion(const SendPlan& plan);

// The messages to show for an outcome, in order.
std::vector<Notice> sendingNotices(const SendOutcome& outcome, const SendPlan& plan);
// concludeSending, then its messages.
std::vector<Notice> sendingNotices(const TransferResult& result, const SendPlan& plan);
