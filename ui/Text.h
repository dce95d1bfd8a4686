// The program's texts are written in UTF-8 source. A wxString built from a
// narrow non-ASCII literal is empty in the C locale, so every Czech text goes
// through one of these.
#pragma once

#include <wx/intl.h>
#include <wx/string.h>

// A message text or caption (message boxes are not translated).
inline wxString u8(const char* text) {
    return wxString::FromUTF8(text);
}

// A text given to a window or control: it passes the translation lookup
// (no catalogue is loaded, so it shows as written).
inline wxString tr8(const char* text) {
    return wxGetTranslation(wxString::FromUTF8(text));
}
