// What both front ends say about a filing asked about (filing/StatusStep.h):
// its state as the portal gave it, the receipt of a hand-over fetched, or why
// nothing is known. The portal's findings and messages come before, each on
// its own, as a sending's do (SendTexts.h findingMessage).
#pragma once

#include <string>
#include <vector>

#include "filing/StatusStep.h"
#include "frontend/ShownPath.h"

namespace texts {

// The filing's state in "label: value" lines, from the portal's own texts
// (our words only for a state it gave without a text).
std::vector<std::string> stateFacts(const FilingState& state);

// The window's message for the outcome of asking about xmlPath.
std::string statusText(const StatusOutcome& outcome, const std::string& xmlPath,
                       const ShownPath& shown);

// The same for the command line's line for the file.
std::string statusLine(const StatusOutcome& outcome, const std::string& xmlPath,
                       const ShownPath& shown);

}  // namespace texts
