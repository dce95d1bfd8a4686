#include "cert/Pkcs12File.h"

#include <utility>

#include <openssl/err.h>

#include "app/CryptoInit.h"
#include "app/FilePtr.h"
#include "app/SharedState.h"
#include "app/Text.h"

namespace {
ossl::Pkcs12Ptr decode(const std::string& path, bool* opened) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    *opened = file != nullptr;
    if (!file) return nullptr;
    // The file is closed again as soon as it has been decoded.
    return ossl::Pkcs12Ptr(d2i_PKCS12_fp(file.get(), nullptr));
}
}  // namespace

Pkcs12Result loadPkcs12(const std::string& path, const char* password) {
    // Whatever an earlier step left in the queue would be printed as if it
    // were this file's fault.
    ERR_clear_error();
    Pkcs12Result result;
    bool opened = false;
    ossl::Pkcs12Ptr bundle = decode(path, &opened);
    if (!opened) {
        result.failure = Pkcs12Failure::CannotOpen;
        return result;
    }
    if (!bundle) {
        result.failure = Pkcs12Failure::NotPkcs12;
        return result;
    }

    Pkcs12Contents contents;
    auto parse = [&] {
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* others = nullptr;
        // An empty password is tried both as none and as the empty one.
        const int ok = PKCS12_parse(bundle.get(), password, &key, &cert, &others);
        contents = {ossl::EvpPkeyPtr(key), ossl::X509Ptr(cert), ossl::X509StackPtr(others)};
        return ok == 1;
    };
    bool parsed = parse();
    // Older exports encrypt with algorithms that are only loaded for the
    // first file that needs them. The queue then tells about the second try.
    if (!parsed && !legacyAlgorithmsLoaded() && loadLegacyAlgorithms()) {
        ERR_clear_error();
        parsed = parse();
    }
    if (!parsed) {
        result.failure = Pkcs12Failure::ParseFailed;
        return result;
    }
    // A usable file is no failure: nothing of the search for the matching
    // certificate may linger in the queue.
    ERR_clear_error();
    if (!contents.key) {
        result.failure = Pkcs12Failure::NoKey;
    } else if (!contents.cert) {
        result.failure = Pkcs12Failure::NoCertForKey;
    } else {
        result.contents = std::move(contents);
    }
    return result;
}

bool endsProgram(Pkcs12Failure failure) {
    return failure == Pkcs12Failure::CannotOpen || failure == Pkcs12Failure::NotPkcs12 ||
           failure == Pkcs12Failure::ParseFailed;
}

wxString pkcs12FailureMessage(Pkcs12Failure failure, const wxString& fullPath) {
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
