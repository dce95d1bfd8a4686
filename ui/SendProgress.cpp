/*
 * Wraps an application-modal wxProgressDialog that shows activity rather than a percentage,
 * because the length of a transfer is not known.
 */
#include "ui/SendProgress.h"

#include <wx/progdlg.h>

#include "ui/Text.h"
#include "ui/CancelLabel.h"

SendProgress::SendProgress(wxWindow* parent)
    : SendProgress(parent, tr8("Odesílání podání"),
                   tr8("Podání se odesílá na EET bránu, čekejte prosím…")) {}

SendProgress::SendProgress(wxWindow* parent, const wxString& title, const wxString& message)
    : dialog_(std::make_unique<wxProgressDialog>(title, message, 100, parent,
                                                 wxPD_APP_MODAL | wxPD_CAN_ABORT)) {
    labelCancelInCzech(dialog_.get());
    // Pulsing puts the gauge in indeterminate mode, so the maximum of 100 given above is never
    // counted towards.
    dialog_->Pulse();
}

SendProgress::~SendProgress() = default;

bool SendProgress::keepGoing() {
    // Pulse returns false once the cancel button was pressed.
    return dialog_->Pulse();
}
