#include "ui/PinPrompt.h"

#include <openssl/crypto.h>

#include <wx/textdlg.h>

#include "app/Text.h"
#include "ui/CancelLabel.h"
#include "ui/Messages.h"

namespace {
wxString quoted(const std::string& utf8) {
    return u8("„") + wxString::FromUTF8(utf8) + u8("“");
}
}  // namespace

bool askTokenPin(const platform::PinRequest& request, std::string& pin) {
    const wxString message =
        request.forSigning
            ? u8("Podpis certifikátem ") + quoted(request.certificateName) +
                  u8(" vyžaduje znovu PIN tokenu ") + quoted(request.tokenLabel) + ":"
            : u8("Zadejte PIN tokenu ") + quoted(request.tokenLabel) + u8(" pro certifikát ") +
                  quoted(request.certificateName) + ":";
    wxPasswordEntryDialog dialog(nullptr, message, u8("PIN"));
    labelCancelInCzech(&dialog);
    if (dialog.ShowModal() != wxID_OK) return false;
    wxString value = dialog.GetValue();
    dialog.SetValue(wxEmptyString);
    const wxScopedCharBuffer utf8 = value.utf8_str();
    pin.assign(utf8.data(), utf8.length());
    OPENSSL_cleanse(const_cast<char*>(utf8.data()), utf8.length());
    value.clear();
    return true;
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
