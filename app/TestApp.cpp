#include "app/TestApp.h"

#include "ui/MainDialog.h"

#ifdef __WXMSW__
#include <wx/dynlib.h>
#endif

bool testApp::OnInit() {
#ifdef __WXMSW__
    // Windows scales the window of a program that does not declare itself
    // DPI-aware, which blurs it. Older systems lack the call; skip it there.
    wxDynamicLibrary user32("user32.dll");
    using SetDpiAwareFn = int(__stdcall*)();
    if (void* sym = user32.RawGetSymbol("SetProcessDPIAware"))
        reinterpret_cast<SetDpiAwareFn>(sym)();
#endif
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
