// The portal's answers as text: in whatever encoding their XML declares, and
// safe to show. A byte that is not text spoils only itself, and control
// characters (a terminal's escape sequences among them) never pass through.
#pragma once

#include <string>

// The answer's bytes as UTF-8: the encoding its byte-order mark or XML
// declaration names (UTF-8 when there is none), converted; every byte that
// is no character of it becomes U+FFFD. The byte-order mark is dropped.
std::string answerAsUtf8(const std::string& body);

// UTF-8 with every malformed byte replaced by U+FFFD.
std::string lenientUtf8(const std::string& bytes);

// Text for a dialog or a terminal: line ends and tabs become spaces, other
// control characters (C0, DEL, C1) become U+FFFD; runs of blanks stay as given.
std::string displaySafe(const std::string& utf8);
