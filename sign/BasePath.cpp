#include "sign/BasePath.h"

#include <wx/filename.h>

wxString basePath(const wxString& xmlPath) {
    const size_t sep = xmlPath.find_last_of(wxFileName::GetPathSeparators());
    const size_t nameStart = sep == wxString::npos ? 0 : sep + 1;
    const size_t dot = xmlPath.rfind('.');
    if (dot == wxString::npos || dot <= nameStart) return xmlPath;
    return xmlPath.substr(0, dot);
}

wxString archivePath(const wxString& xmlPath) {
    return basePath(xmlPath) + ".zip";
}

wxString signaturePath(const wxString& xmlPath) {
    return basePath(xmlPath) + ".p7s";
}

wxString confirmationPath(const wxString& xmlPath) {
    return basePath(xmlPath) + "-potvrzeni.p7s";
}
