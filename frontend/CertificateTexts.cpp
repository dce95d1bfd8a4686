/*
 * Turns failure codes of certificate loading into Czech sentences for the user. Codes with nothing
 * to add give an empty string, which callers have to expect.
 */
#include "frontend/CertificateTexts.h"

#include "frontend/SystemReason.h"

namespace texts {

const char kNotYetValid[] = "Certifikát ještě není platný!";
const char kNotYetValidCaption[] = "Chyba";
const char kExpired[] = "Pokoušíte se pro podpis použít expirovaný certifikát!";
const char kExpiredCaption[] = "Expirovaný certifikát";
const char kNoKeyForCertificate[] = "Pro vybraný certifikát nelze načíst privátní klíč";
const char kEndsSoonCaption[] = "Platnost certifikátu končí";

// The number of days named is the warning threshold, not the days that remain. The exact end is
// given by expiryDate.
std::string endsSoon(const CertValidity& validity) {
    return "Platnost certifikátu skončí " + validity.expiryDate + ", za méně než " +
           std::to_string(kEndsSoonDays) +
           " dní. Potom jím už nepůjde podepisovat; obstarejte si včas nový certifikát.";
}

// The switch names each value and has no default, so a compiler that warns about unhandled
// enumerators can point at a new one. None falls through to the empty string.
std::string pkcs12Failure(Pkcs12Failure failure, const std::string& path, uint64_t iterations) {
    switch (failure) {
        case Pkcs12Failure::None:
            break;
        case Pkcs12Failure::CannotOpen:
            return "Nelze načíst soubor " + path;
        case Pkcs12Failure::NotPkcs12:
            return "Nelze načíst PKCS#12 soubor";
        case Pkcs12Failure::ParseFailed:
            return "Certifikát nelze zpracovat. Zadali jste správné heslo?";
        case Pkcs12Failure::NoKey:
            return "Soubor neobsahuje privátní klíč, certifikát z něj nelze použít k podpisu.";
        case Pkcs12Failure::NoCertForKey:
            return "Soubor neobsahuje certifikát k privátnímu klíči, nelze jej použít k podpisu.";
        case Pkcs12Failure::TooLarge:
            // The shift turns bytes into whole units of 1048576 and rounds down: a limit of
            // 10485760 would show as 10, one below 1048576 as 0.
            return "Soubor " + path + " je příliš velký (více než " +
                   std::to_string(kMaxPkcs12Size >> 20) +
                   " MB), certifikát z něj nebyl načten. Soubor s certifikátem PKCS#12 mívá "
                   "jen několik kB.";
        case Pkcs12Failure::TooManyIterations:
            // The count comes from the caller. Left at its default, the sentence would speak of 0
            // iterations.
            return "Soubor " + path + " požaduje " + std::to_string(iterations) +
                   " iterací odvozování klíče, certifikát z něj nebyl načten. Skutečné soubory "
                   "s certifikátem PKCS#12 jich mají nejvýš několik set tisíc.";
    }
    return {};
}

// error is used only when the path is a regular file or could not be opened at all; for a folder
// or device it is ignored.
std::string pkcs12CannotOpenReason(bool notRegular, int error) {
    return notRegular ? "není to běžný soubor, ale složka, roura nebo zařízení"
                      : systemReason(error);
}

std::string tokenKeyFailure(platform::KeyOutcome outcome, const platform::TokenError& error) {
    switch (outcome) {
        case platform::KeyOutcome::WrongPin:
            return "Zadaný PIN není správný.";
        case platform::KeyOutcome::PinLocked:
            return "PIN tokenu je zablokován.";
        case platform::KeyOutcome::LoginFailed:
            return "Přihlášení k tokenu se nezdařilo.";
        case platform::KeyOutcome::TokenRefused:
            // The error's name goes into the text only when the token reported one.
            return error.reported ? "Token při načítání klíče ohlásil chybu " + error.name + "."
                                  : "Token při načítání klíče selhal.";
        // These outcomes carry no message from the token, success among them, so they share the
        // empty result.
        case platform::KeyOutcome::Cancelled:
        case platform::KeyOutcome::StoreUnavailable:
        case platform::KeyOutcome::NoCertificate:
        case platform::KeyOutcome::Loaded:
        case platform::KeyOutcome::NoKey:
            break;
    }
    return {};
}

}  // namespace texts
