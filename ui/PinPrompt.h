// Asking for a token's PIN, at login and again when a key wants it for
// every signature.
#pragma once

#include <string>

#include "platform/TokenStore.h"

// Shows our password dialog; fills pin (UTF-8) and returns true on OK.
bool askTokenPin(const platform::PinRequest& request, std::string& pin);
// Tells the user to type the PIN on the reader's own keypad.
void showPinPadNotice(const platform::PinRequest& request);

// The callbacks the program uses for store keys.
platform::KeyCallbacks tokenPinCallbacks();
