// The sender's e-mail as the endpoint's query parameter expects it.
#pragma once

#include <optional>
#include <string>

// The e-mail as Windows-1250 bytes, every byte but ASCII letters, digits and
// "-._~" written as %XX (upper case). Nothing when a character has no
// Windows-1250 byte; `offending` then receives that character (UTF-8; U+FFFD
// for bytes that are no UTF-8). email is UTF-8.
std::optional<std::string> encodeEmail(const std::string& email, std::string* offending = nullptr);

// The Windows-1250 byte of a character, if it has one.
std::optional<unsigned char> toWindows1250(char32_t c);
