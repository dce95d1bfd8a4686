#include "ui/FileChoice.h"

#include <cctype>

#include <wx/filename.h>

#include "ui/Text.h"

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

std::string anyCasePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u))
            pattern +=
                {'[', static_cast<char>(std::tolower(u)), static_cast<char>(std::toupper(u)), ']'};
        else
            pattern += c;
    }
    return pattern;
}

namespace {
const char kAllFiles[] = "|Všechny soubory (*)|*";
}  // namespace

wxString certificateWildcard() {
    return tr8(("Certifikáty (*.pfx, *.p12)|" + anyCasePattern("pfx") + ";" +
                anyCasePattern("p12") + kAllFiles)
                   .c_str());
}

wxString submissionWildcard() {
    return tr8(("Podání XML (*.xml)|" + anyCasePattern("xml") + kAllFiles).c_str());
}
