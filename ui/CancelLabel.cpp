/*
 * Finds the dialog's wxID_CANCEL button and relabels it; without one, nothing changes.
 */
#include "ui/CancelLabel.h"

#include <wx/button.h>

#include "ui/Text.h"

void labelCancelInCzech(wxWindow* dialog) {
    if (auto* cancel = wxDynamicCast(dialog->FindWindow(wxID_CANCEL), wxButton))
        cancel->SetLabel(tr8("Zrušit"));
}
