// Asking for a token's PIN, at login and again when a key wants it for
// every signature.
#pragma once

#include <wx/string.h>

#include "common/SecretBytes.h"

#include "platform/TokenStore.h"

// The prompt's text, with a warning before the token's last try.
wxString pinPromptText(const platform::PinRequest& request);
// Shows our password dialog; fills pin (UTF-8) and returns true on OK. The
// typed PIN is wiped from the dialog and every copy made on the way.
bool askTokenPin(const platform::PinRequest& request, SecretBytes& pin);
// Tells the user to type the PIN on the reader's own keypad.
void showPinPadNotice(const platform::PinRequest& request);

// The callbacks the program uses for store keys.
platform::KeyCallbacks tokenPinCallbacks();
