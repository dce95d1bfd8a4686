#pragma once

#include <wx/filedlg.h>

#include <string>

// The file a file dialog's user chose. Only GetPath() names it on GTK: the
// dialog's folder is the one the chooser was showing, which is not the
// file's folder when a path was typed or pasted, or a recent file picked.
wxString chosenPath(const wxFileDialog& dialog);

// The chosen file's name without its folder, for a label.
wxString fileNameOf(const wxString& path);

// Makes the dialog open next time in the chosen file's folder with its name
// filled in, however the file was reached.
void rememberChoice(wxFileDialog& dialog, const wxString& path);

// The choosers' filters: the files meant first, in any letter case (GTK
// matches patterns case-sensitively, and C.PFX or E.XML from another system
// must show), then every file, for whatever name a file came with.
wxString certificateWildcard();
wxString submissionWildcard();

// A pattern for names ending in ".<extension>" in any letter case, which GTK
// honours: "pfx" gives "*.[pP][fF][xX]".
std::string anyCasePattern(const std::string& extension);
