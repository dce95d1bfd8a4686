#include "ui/Pkcs12Install.h"

#include <string>
#include <utility>

#include "ui/SharedState.h"
#include "ui/Text.h"

wxString pkcs12FailureMessage(Pkcs12Failure failure, const wxString& fullPath,
                              uint64_t iterations) {
    switch (failure) {
        case Pkcs12Failure::None:
            break;
        case Pkcs12Failure::CannotOpen:
            return u8("Nelze načíst soubor ") + fullPath;
        case Pkcs12Failure::NotPkcs12:
            return u8("Nelze načíst PKCS#12 soubor");
        case Pkcs12Failure::ParseFailed:
            return u8("Certifikát nelze zpracovat. Zadali jste správné heslo?");
        case Pkcs12Failure::NoKey:
            return u8("Soubor neobsahuje privátní klíč, certifikát z něj nelze použít k podpisu.");
        case Pkcs12Failure::TooLarge:
            return u8("Soubor ") + fullPath + u8(" je příliš velký (více než ") +
                   std::to_string(kMaxPkcs12Size >> 20) +
                   u8(" MB), certifikát z něj nebyl načten. Soubor s certifikátem PKCS#12 mívá "
                      "jen několik kB.");
        case Pkcs12Failure::TooManyIterations:
            return u8("Soubor ") + fullPath + u8(" požaduje ") + std::to_string(iterations) +
                   u8(" iterací odvozování klíče, certifikát z něj nebyl načten. Skutečné "
                      "soubory s certifikátem PKCS#12 jich mají nejvýš několik set tisíc.");
        case Pkcs12Failure::NoCertForKey:
            return u8(
                "Soubor neobsahuje certifikát k privátnímu klíči, nelze jej použít k podpisu.");
    }
    return wxString();
}

void installPkcs12(SharedState& state, Pkcs12Contents contents) {
    state.signCert = std::move(contents.cert);
    state.setSignKey(std::move(contents.key));
    if (!contents.others) return;
    if (!state.caCerts) {
        state.caCerts = std::move(contents.others);
        return;
    }
    while (X509* x = sk_X509_shift(contents.others.get())) {
        if (sk_X509_push(state.caCerts.get(), x) <= 0) X509_free(x);
    }
}

void dropSigningCertificate(SharedState& state) {
    state.signCert.reset();
    state.setSignKey(nullptr);
    state.certLoaded = 0;
    state.certSubject.clear();
}
