#pragma once

#include <wx/app.h>

// The application object: it shows the main dialog modally and ends the
// process when the dialog closes (OnInit returns false, exit status -1).
class testApp : public wxApp {
public:
    bool OnInit() override;
};
