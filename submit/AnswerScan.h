// Reading the gateway's messages out of the endpoint's answer.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>

// The answer's text: every CR and LF dropped, the rest decoded as UTF-8.
// Bytes that are not valid UTF-8 give no text at all.
wxString answerText(const std::string& answer);

// The text after each "<text>" tag (tag name in any ASCII case, nothing else
// inside the tag), up to the next "<", in order; kept exactly, even empty.
std::vector<wxString> gatewayMessages(const std::string& answer);
