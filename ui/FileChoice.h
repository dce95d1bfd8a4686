#pragma once

#include <wx/filedlg.h>

// The full path of a file dialog's choice. Built from folder and name, which
// GTK reports reliably also when the path was set programmatically.
wxString chosenPath(const wxFileDialog& dialog);
