// The sender's e-mail as the endpoint's query parameter expects it.
#pragma once

#include <optional>
#include <string>

#include <wx/string.h>

// The e-mail as Windows-1250 bytes, every byte but ASCII letters, digits and
// "-._~" written as %XX (upper case). Nothing when a character has no
// Windows-1250 byte; `offending` then receives that character.
std::optional<std::string> encodeEmail(const wxString& email, wxString* offending = nullptr);

// The Windows-1250 byte of a character, if it has one.
std::optional<unsigned char> toWindows1250(wxUniChar c);
