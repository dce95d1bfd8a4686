#pragma once

#include <wx/filedlg.h>

// The file a file dialog's user chose. Only GetPath() names it on GTK: the
// dialog's folder is the one the chooser was showing, which is not the
// file's folder when a path was typed or pasted, or a recent file picked.
wxString chosenPath(const wxFileDialog& dialog);

// The chosen file's name without its folder, for a label.
wxString fileNameOf(const wxString& path);

// Makes the dialog open next time in the chosen file's folder with its name
// filled in, however the file was reached.
void rememberChoice(wxFileDialog& dialog, const wxString& path);
