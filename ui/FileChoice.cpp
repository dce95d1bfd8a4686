#include "ui/FileChoice.h"

#include <wx/filename.h>

wxString chosenPath(const wxFileDialog& dialog) {
    const wxString path = dialog.GetPath();
    if (!path.empty()) return path;
    // GTK answers GetPath() from the chooser widget. A chooser that was never
    // put on screen (a path handed to it by code) may not have taken the
    // path yet; then the folder and name it was given are the choice.
    return wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
}

wxString fileNameOf(const wxString& path) {
    return wxFileName(path).GetFullName();
}

void rememberChoice(wxFileDialog& dialog, const wxString& path) {
    const wxFileName file(path);
    dialog.SetDirectory(file.GetPath());
    dialog.SetFilename(file.GetFullName());
}
