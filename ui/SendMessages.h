// The send step in the dialog's words: the message boxes for a refusal, the
// question before filing twice, and what the portal's answer means.
#pragma once

#include <optional>
#include <vector>

#include <wx/string.h>

#include "filing/SendStep.h"
#include "submit/Sending.h"

struct SharedState;

// A message box to show: text and caption.
struct Notice {
    wxString text;
    wxString caption;
};

// The message when certificate, submission or signature is missing.
std::optional<Notice> preconditionNotice(const SharedState& state);

// Why a sending was not even prepared (the submission busy, a refused plan).
Notice prepareRefusalNotice(const PrepareOutcome& outcome, const std::string& xmlPath);

// The message when the trust store named by SSL_CERT_FILE cannot be read.
std::optional<Notice> trustFileNotice(const endpoint::Target& target);

// The question (Ano/Ne) before filing again a submission whose receipt or
// hand-over lies beside it.
Notice earlierFilingQuestion(const EarlierFilingFound& earlier);

// The messages to show for an outcome, in order: the portal's own words,
// each in a box, then what the outcome means (and a second box when a
// hand-over could not be kept).
std::vector<Notice> sendingNotices(const SendOutcome& outcome, const SendPlan& plan);
