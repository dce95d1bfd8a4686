// Reading the gateway's messages out of the endpoint's answer.
#pragma once

#include <string>
#include <vector>

// The text after each "<text>" tag (tag name in any ASCII case, nothing else
// inside the tag), up to the next "<", in order; kept as written, even empty,
// but for control characters (AnswerEncoding.h displaySafe). The answer is
// read with every CR and LF dropped, as UTF-8 in which a byte that is no
// UTF-8 becomes U+FFFD; the texts are UTF-8.
std::vector<std::string> gatewayMessages(const std::string& answer);
