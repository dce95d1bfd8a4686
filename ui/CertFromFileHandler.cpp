#include "ui/MainDialog.h"

#include "app/Text.h"
#include "ui/Messages.h"

// Placeholder until this action is built.
void testDialog::OnCertFromFile(wxCommandEvent&) {
    showMessage(u8("Tato funkce zatím není k dispozici."));
}
