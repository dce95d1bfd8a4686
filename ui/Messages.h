#pragma once

#include <wx/string.h>

// Every message to the user: a modal box with one OK button, centred, with
// no parent window. The caption is "Message" unless another is given.
void showMessage(const wxString& text, const wxString& caption = "Message");

// What a question with "Ano", "Ne" and a third button came to.
enum class QuestionAnswer { Yes, No, Third };

// A question with the buttons "Ano", "Ne" and `third`, "Ne" the default
// (Enter does not say yes); Escape or the close box say no.
QuestionAnswer askYesNoOr(const wxString& text, const wxString& third,
                          const wxString& caption = "Message");
