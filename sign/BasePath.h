// Names of the files written beside a submission: the submission's path
// without the extension of its file name, plus a suffix.
#pragma once

#include <wx/string.h>

// podani.xml -> podani, podani.oprava.xml -> podani.oprava. A file name
// without an extension (or a hidden name such as ".xml") keeps the whole
// path; a "." in a folder name never counts.
wxString basePath(const wxString& xmlPath);

wxString archivePath(const wxString& xmlPath);       // base + ".zip"
wxString signaturePath(const wxString& xmlPath);     // base + ".p7s"
wxString confirmationPath(const wxString& xmlPath);  // base + "-potvrzeni.p7s"
