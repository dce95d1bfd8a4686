// UTF-8 texts as code points and back: the program's strings are UTF-8
// throughout, and a few steps look at single characters.
#pragma once

#include <string>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// False (out holding what came before the fault) on anything else.
bool decodeUtf8(const std::string& in, std::u32string& out);

// The length of the well-formed UTF-8 character at p (at most n bytes
// there), or 0 when the bytes there are none.
size_t utf8CharacterLength(const unsigned char* p, size_t n);

// The UTF-8 bytes of code points [from, to) of s.
std::string encodeUtf8(const std::u32string& s, size_t from, size_t to);
std::string encodeUtf8(char32_t c);
