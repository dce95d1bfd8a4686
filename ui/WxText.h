// Where the dialog's wxStrings meet the core's UTF-8 std::strings.
#pragma once

#include <string>

#include <wx/string.h>

class SecretBytes;

// A path as the file system takes it. A path that cannot be converted comes
// back empty, which names no file, so the step using it fails and says so.
std::string fileSystemPath(const wxString& path);

// A file-system path (or UTF-8 text of the core) for display.
wxString fromFileSystem(const std::string& path);
wxString fromUtf8(const std::string& text);

// A file-system path as UTF-8 text for the sentences both front ends share.
std::string shownInWindow(const std::string& path);

// The text as UTF-8 into the secret; the conversion's own buffer is wiped too.
void assignUtf8(SecretBytes& secret, const wxString& text);
