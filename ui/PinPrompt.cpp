/*
 * Asks for a token's PIN in a modal password dialog, or points the user to the reader's keypad,
 * and hands both functions out as callbacks for code that opens keys. The wording is built apart
 * from the dialog, so it can be had without showing a window. The PIN travels from the dialog
 * through a self-wiping string into the caller's SecretBytes.
 */
#include "ui/PinPrompt.h"

#include <wx/secretstore.h>
#include <wx/textdlg.h>

#include "ui/Text.h"
#include "ui/CancelLabel.h"
#include "ui/Messages.h"
#include "ui/WxText.h"

namespace {
wxString quoted(const std::string& utf8) {
    return u8("„") + wxString::FromUTF8(utf8) + u8("“");
}
}  // namespace

wxString pinPromptText(const platform::PinRequest& request) {
    wxString text = request.forSigning
                        ? u8("Podpis certifikátem ") + quoted(request.certificateName) +
                              u8(" vyžaduje znovu PIN tokenu ") + quoted(request.tokenLabel) + ":"
                        : u8("Zadejte PIN tokenu ") + quoted(request.tokenLabel) +
                              u8(" pro certifikát ") + quoted(request.certificateName) + ":";
    if (request.lastTry)
        text =
            u8("Pozor: toto je poslední pokus, další chybný PIN token zablokuje.") + "\n\n" + text;
    return text;
}

bool askTokenPin(const platform::PinRequest& request, SecretBytes& pin) {
    wxPasswordEntryDialog dialog(nullptr, pinPromptText(request), u8("PIN"));
    labelCancelInCzech(&dialog);
    const bool ok = dialog.ShowModal() == wxID_OK;
    // On anything but OK, pin is left as the caller passed it; only the return value tells a
    // cancelled prompt from an answered one.
    if (ok) {
        // Wiped when it goes; the dialog forgets its own text below.
        wxSecretString typed;
        typed = dialog.GetValue();
        assignUtf8(pin, typed);
    }
    // Runs after a cancel too, since text may have been typed before the dialog was dismissed.
    dialog.SetValue(wxEmptyString);
    return ok;
}

void showPinPadNotice(const platform::PinRequest& request) {
    showMessage(u8("Zadejte PIN tokenu ") + quoted(request.tokenLabel) +
                u8(" na klávesnici čtečky a potvrďte ho tam."));
}

platform::KeyCallbacks tokenPinCallbacks() {
    platform::KeyCallbacks callbacks;
    callbacks.askPin = askTokenPin;
    callbacks.pinPadNotice = showPinPadNotice;
    return callbacks;
}
