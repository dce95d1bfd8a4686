#pragma once

#include <wx/app.h>

#include "submit/Endpoint.h"

// The application object: it shows the main dialog modally and ends the
// process when the dialog closes (OnInit returns false, exit status -1).
class testApp : public wxApp {
public:
    explicit testApp(endpoint::Target portal = endpoint::production())
        : portal_(std::move(portal)) {}
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;

private:
    endpoint::Target portal_;
};
