// Reading the gateway's messages out of the endpoint's answer.
#pragma once

#include <string>
#include <vector>

// The answer's text: every CR and LF dropped, the rest decoded as UTF-8; a
// byte that is no UTF-8 becomes U+FFFD. The texts are UTF-8.
std::string answerText(const std::string& answer);

// The text after each "<text>" tag (tag name in any ASCII case, nothing else
// inside the tag), up to the next "<", in order; kept as written, even empty,
// but for control characters (AnswerEncoding.h displaySafe).
std::vector<std::string> gatewayMessages(const std::string& answer);
