#pragma once

class wxWindow;

// The toolkit labels its stock Cancel button in English when no message
// catalogue is loaded; the program speaks Czech.
void labelCancelInCzech(wxWindow* dialog);
