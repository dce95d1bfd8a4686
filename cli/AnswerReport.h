// What sending and asking about a filing both report of the portal's answer:
// the receipt kept, and the findings and messages the portal wrote.
#pragma once

#include <string>
#include <vector>

#include "cli/Output.h"
#include "submit/Answer.h"
#include "submit/Sending.h"

namespace cli {

// The receipt's facts and where it was kept (or kept aside), as JSON members.
void addKeptReceipt(const SendOutcome& kept, JsonLine& json);

// Each finding and message of the portal: a line for people before the
// file's line, and "messages" and "findings" for scripts.
void addPortalSaid(const std::vector<Finding>& findings, const std::vector<std::string>& messages,
                   FileReport& report);

}  // namespace cli
