#include "ui/FileChoice.h"

#include <wx/filename.h>

wxString chosenPath(const wxFileDialog& dialog) {
    return wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
}
