// Logging in to a token: asking for its PIN (or its PIN pad), telling the
// token's refusals apart, and answering a key that wants its PIN at every use.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/SecretBytes.h"
#include "platform/TokenModule.h"

namespace platform {

// What a PIN prompt is told.
struct PinRequest {
    std::string tokenLabel;
    std::string certificateName;  // display name
    bool forSigning = false;      // the key wants its PIN again for this signature
    bool lastTry = false;         // the token says one more wrong PIN locks it
};

// Whether the token's flags (CKF_USER_PIN_FINAL_TRY, as libp11 gives it)
// say that the next wrong PIN locks it.
bool pinOnLastTry(bool userPinFinalTry, bool userPinLocked);

struct KeyCallbacks {
    // Fills pin and returns true, or returns false for a cancel. The buffer
    // wipes itself. Kept with the key, and asked again at a use when the key
    // wants its PIN then and none is kept: it must own whatever it uses.
    std::function<bool(const PinRequest&, SecretBytes& pin)> askPin;
    // The reader has a PIN pad: tell the user to type the PIN there.
    std::function<void(const PinRequest&)> pinPadNotice;
    // One PIN for as long as the key lives: a key that wants its PIN at every
    // use gets the login PIN again from the key's own wiped buffer instead of
    // a new question. Otherwise the PIN is wiped right after the login and
    // such a key asks through askPin at each use.
    bool keepPinForEveryUse = false;
};

// What the token answered when it refused: its return value (CKR_...).
struct TokenError {
    bool reported = false;  // false: the failure came with no answer of the token
    unsigned long code = 0;
    std::string name;  // "CKR_PIN_INCORRECT"; the number in hex for one without a name
};

// The PKCS#11 name of a return value.
std::string ckrName(unsigned long code);

// The token's answer behind the newest failure libp11 left in this thread's
// error queue; the queue is emptied.
TokenError takeTokenError();

enum class LoginOutcome { LoggedIn, Cancelled, WrongPin, PinLocked, Failed };
struct Login {
    LoginOutcome outcome = LoginOutcome::Failed;
    TokenError error;
};

// Logs in to the slot's token unless it is logged in or wants no login:
// through its PIN pad, or with a PIN asked through the callbacks. The PIN
// typed is left in `pin` for the caller to keep or wipe.
Login logIn(PKCS11_SLOT& slot, const PinRequest& request, const KeyCallbacks& callbacks,
            SecretBytes& pin);

// Who answers when a loaded key wants its PIN at a use: the PIN kept from the
// login, else the caller's prompt. The key's session owns it; the PIN is
// wiped when the key goes.
struct RepeatedPin {
    PinRequest request;
    SecretBytes kept;
    std::function<bool(const PinRequest&, SecretBytes& pin)> askPin;
};

// From now on the module's keys that want their PIN at every use are answered
// by `answer` while it lives (the newest key's session).
bool answerRepeatedPins(Module& module, const std::shared_ptr<RepeatedPin>& answer);

}  // namespace platform
