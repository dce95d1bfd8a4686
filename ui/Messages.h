#pragma once

#include <wx/string.h>

// Every message to the user: a modal box with one OK button, centred, with
// no parent window. The caption is "Message" unless another is given.
void showMessage(const wxString& text, const wxString& caption = "Message");

// A question with the buttons "Ano" and "Ne", "Ne" the default (Enter does
// not say yes). True when the user chose "Ano".
bool askYesNo(const wxString& text, const wxString& caption = "Message");
