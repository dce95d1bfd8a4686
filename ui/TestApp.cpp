#include "ui/TestApp.h"
#include "ui/DialogProgram.h"

#include <wx/log.h>

#include <cstdio>

#include "ui/MainDialog.h"

bool testApp::Initialize(int& argc, wxChar** argv) {
    // Until the display is open no message box can be shown: the toolkit's
    // own complaint would otherwise be flushed into one and abort the
    // process. What goes wrong this early is written to standard error.
    wxLogStderr early;
    wxLog* const previous = wxLog::SetActiveTarget(&early);
    const bool ok = wxApp::Initialize(argc, argv);
    wxLog::SetActiveTarget(previous);
    if (!ok)
        std::fputs(
            "Tarnovel: nelze otevřít okno, program nenašel grafické prostředí "
            "(je nastavena proměnná DISPLAY?).\n",
            stderr);
    return ok;
}

bool testApp::OnInit() {
    {
        testDialog dialog(nullptr, wxID_ANY);
        dialog.setPortal(portal_);
        SetTopWindow(&dialog);
        dialog.ShowModal();
        SetTopWindow(nullptr);
    }
    // No main loop: wxEntry returns -1, the program's exit status.
    return false;
}

wxIMPLEMENT_APP_NO_MAIN(testApp);

int runDialogProgram(char* argv0, endpoint::Target portal) {
    wxApp::SetInstance(new testApp(std::move(portal)));
    // The toolkit sees no options: ours are handled, and it has none to offer.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv0, nullptr};
    return wxEntry(toolkitArgc, toolkitArgv);
}
