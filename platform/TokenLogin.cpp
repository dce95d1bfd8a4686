/*
 * Signs a user in to a PKCS#11 token through libp11 and sorts what goes wrong into a few outcomes.
 * logIn makes one login attempt; when it fails, takeTokenError drains OpenSSL's error queue and
 * loginFailure turns the result into an outcome. Separately, answerRepeatedPins hooks answerPin
 * into the module's libp11 context. That reader finds its RepeatedPin through the Module passed as
 * user data, so the Module must outlive the hook, while the RepeatedPin may go at any time.
 */
#include "platform/TokenLogin.h"

#include <cstdio>

#include <openssl/err.h>
#include <p11-kit/pkcs11.h>

namespace platform {

namespace {

struct NamedCode {
    CK_RV code;
    const char* name;
};
// The # operator takes its argument unexpanded, so NAMED(CKR_OK) stores the text "CKR_OK" and not
// the constant's number.
#define NAMED(code) \
    { code, #code }
// The answers a token gives to logging in, finding keys and signing.
const NamedCode kNames[] = {
    NAMED(CKR_OK),
    NAMED(CKR_CANCEL),
    NAMED(CKR_HOST_MEMORY),
    NAMED(CKR_SLOT_ID_INVALID),
    NAMED(CKR_GENERAL_ERROR),
    NAMED(CKR_FUNCTION_FAILED),
    NAMED(CKR_ARGUMENTS_BAD),
    NAMED(CKR_ATTRIBUTE_SENSITIVE),
    NAMED(CKR_ATTRIBUTE_TYPE_INVALID),
    NAMED(CKR_DATA_INVALID),
    NAMED(CKR_DATA_LEN_RANGE),
    NAMED(CKR_DEVICE_ERROR),
    NAMED(CKR_DEVICE_MEMORY),
    NAMED(CKR_DEVICE_REMOVED),
    NAMED(CKR_FUNCTION_CANCELED),
    NAMED(CKR_FUNCTION_NOT_SUPPORTED),
    NAMED(CKR_KEY_HANDLE_INVALID),
    NAMED(CKR_KEY_TYPE_INCONSISTENT),
    NAMED(CKR_KEY_FUNCTION_NOT_PERMITTED),
    NAMED(CKR_MECHANISM_INVALID),
    NAMED(CKR_MECHANISM_PARAM_INVALID),
    NAMED(CKR_OBJECT_HANDLE_INVALID),
    NAMED(CKR_OPERATION_ACTIVE),
    NAMED(CKR_OPERATION_NOT_INITIALIZED),
    NAMED(CKR_PIN_INCORRECT),
    NAMED(CKR_PIN_INVALID),
    NAMED(CKR_PIN_LEN_RANGE),
    NAMED(CKR_PIN_EXPIRED),
    NAMED(CKR_PIN_LOCKED),
    NAMED(CKR_SESSION_CLOSED),
    NAMED(CKR_SESSION_COUNT),
    NAMED(CKR_SESSION_HANDLE_INVALID),
    NAMED(CKR_TOKEN_NOT_PRESENT),
    NAMED(CKR_TOKEN_NOT_RECOGNIZED),
    NAMED(CKR_USER_ALREADY_LOGGED_IN),
    NAMED(CKR_USER_NOT_LOGGED_IN),
    NAMED(CKR_USER_PIN_NOT_INITIALIZED),
    NAMED(CKR_USER_TYPE_INVALID),
    NAMED(CKR_USER_ANOTHER_ALREADY_LOGGED_IN),
    NAMED(CKR_USER_TOO_MANY_TYPES),
    NAMED(CKR_BUFFER_TOO_SMALL),
    NAMED(CKR_CRYPTOKI_NOT_INITIALIZED),
    NAMED(CKR_CRYPTOKI_ALREADY_INITIALIZED),
};
#undef NAMED

// The token's locked flag outranks the error code. Without an answer from the token the code is
// just its initial 0, so it is not looked at.
LoginOutcome loginFailure(const PKCS11_TOKEN& token, const TokenError& error) {
    if (token.userPinLocked) return LoginOutcome::PinLocked;
    if (!error.reported) return LoginOutcome::Failed;
    switch (error.code) {
        case CKR_PIN_INCORRECT:
        case CKR_PIN_INVALID:
        case CKR_PIN_LEN_RANGE:
            return LoginOutcome::WrongPin;
        case CKR_PIN_LOCKED:
            return LoginOutcome::PinLocked;
        default:
            return LoginOutcome::Failed;
    }
}

// libp11 asks through OpenSSL's UI when a key wants its PIN at every use.
int answerPin(UI* ui, UI_STRING* uis) {
    // A reader returns 1 to go on and 0 to fail, so strings that want no input are passed over
    // with 1.
    const auto type = UI_get_string_type(uis);
    if (type != UIT_PROMPT && type != UIT_VERIFY) return 1;
    const auto* module = static_cast<const Module*>(UI_get0_user_data(ui));
    // Locking keeps the answer alive for the whole call, even if the key's session ends meanwhile.
    // An expired answer fails the request.
    const std::shared_ptr<RepeatedPin> answer = module ? module->repeatedPin.lock() : nullptr;
    if (!answer) return 0;
    // OpenSSL's UI keeps its own copy of a result, which it wipes when done.
    if (!answer->kept.empty()) return UI_set_result(ui, uis, answer->kept.c_str()) == 0 ? 1 : 0;
    if (!answer->askPin) return 0;
    PinRequest request = answer->request;
    request.forSigning = true;
    // The flags read at login are stale by now: no warning rather than a wrong one.
    request.lastTry = false;
    SecretBytes pin;
    if (!answer->askPin(request, pin)) return 0;
    // UI_set_result gives 0 on success, the reverse of what a reader must return.
    return UI_set_result(ui, uis, pin.c_str()) == 0 ? 1 : 0;
}

}  // namespace

bool pinOnLastTry(bool userPinFinalTry, bool userPinLocked) {
    return userPinFinalTry && !userPinLocked;
}

// A code outside the table is written with at least eight hex digits: 4660 becomes "0x00001234".
std::string ckrName(unsigned long code) {
    for (const NamedCode& n : kNames)
        if (n.code == code) return n.name;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    return hex;
}

TokenError takeTokenError() {
    TokenError error;
    // libp11 files the token's return values under an OpenSSL library code
    // of their own, with the value as the reason.
    const int tokenLibrary = ERR_get_CKR_code();
    // ERR_get_error removes the oldest entry first, so each later token entry overwrites the one
    // before it and the newest remains.
    while (const unsigned long e = ERR_get_error()) {
        if (ERR_GET_LIB(e) != tokenLibrary) continue;
        error.reported = true;
        error.code = ERR_GET_REASON(e);
    }
    if (error.reported) error.name = ckrName(error.code);
    return error;
}

Login logIn(PKCS11_SLOT& slot, const PinRequest& request, const KeyCallbacks& callbacks,
            SecretBytes& pin) {
    Login result;
    const PKCS11_TOKEN& token = *slot.token;
    // Set ahead for the returns that need no login and for rc == 0; the other paths overwrite it.
    result.outcome = LoginOutcome::LoggedIn;
    if (!token.loginRequired) return result;
    int loggedIn = 0;
    if (PKCS11_is_logged_in(&slot, 0, &loggedIn) != 0) loggedIn = 0;
    // Entries left from earlier calls would otherwise be taken for this login's refusal.
    ERR_clear_error();
    if (loggedIn) return result;
    if (token.userPinLocked) {
        result.outcome = LoginOutcome::PinLocked;
        return result;
    }
    int rc;
    if (token.secureLogin) {
        if (callbacks.pinPadNotice) callbacks.pinPadNotice(request);
        // A null PIN makes libp11 leave the entry to the token's own pad.
        rc = PKCS11_login(&slot, 0, nullptr);
    } else {
        if (!callbacks.askPin || !callbacks.askPin(request, pin)) {
            // The callback may have written to the buffer before it returned false.
            pin.clear();
            result.outcome = LoginOutcome::Cancelled;
            return result;
        }
        rc = PKCS11_login(&slot, 0, pin.c_str());
    }
    if (rc == 0) return result;
    pin.clear();
    result.error = takeTokenError();
    result.outcome = loginFailure(token, result.error);
    return result;
}

// The UI method is installed once per module; later calls only swap the answer.
bool answerRepeatedPins(Module& module, const std::shared_ptr<RepeatedPin>& answer) {
    if (!module.uiMethod) {
        UI_METHOD* method = UI_create_method("PIN");
        if (!method) return false;
        UI_method_set_reader(method, answerPin);
        if (PKCS11_set_ui_method(module.ctx, method, &module) != 0) {
            UI_destroy_method(method);
            ERR_clear_error();
            return false;
        }
        // Stored only after libp11 has accepted it; from here on the Module's destructor frees it.
        module.uiMethod = method;
    }
    module.repeatedPin = answer;
    return true;
}

}  // namespace platform
