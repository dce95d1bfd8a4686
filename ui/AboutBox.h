#pragma once

#include <wx/string.h>

// The About text: six paragraphs separated by empty lines.
wxString aboutText();

// Shows the About box and returns when it is closed.
void showAboutBox();
