// Asking about a filing in the dialog's words: the portal's findings and
// messages each in a box of its own, then what was found out.
#pragma once

#include <string>
#include <vector>

#include "filing/StatusStep.h"
#include "ui/SendMessages.h"

// The messages to show for the outcome of asking about xmlPath, in order.
std::vector<Notice> statusNotices(const StatusOutcome& outcome, const std::string& xmlPath);
