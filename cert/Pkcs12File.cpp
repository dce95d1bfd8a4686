#include "cert/Pkcs12File.h"

#include <utility>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "cert/Pkcs12Work.h"
#include "common/CryptoInit.h"
#include "common/Files.h"

namespace {
ossl::Pkcs12Ptr decode(const unsigned char* der, size_t size) {
    return ossl::Pkcs12Ptr(d2i_PKCS12(nullptr, &der, static_cast<long>(size)));
}
}  // namespace

Pkcs12Result loadPkcs12(const std::string& path, const char* password) {
    // Whatever an earlier step left in the queue would be printed as if it
    // were this file's fault.
    ERR_clear_error();
    Pkcs12Result result;
    // Read whole but capped: a huge file (or a device) would otherwise be
    // taken into memory before the decoder finds it is no certificate file.
    CappedRead file = readFileUpTo(path, kMaxPkcs12Size);
    switch (file.status) {
        case CappedReadStatus::Ok:
            break;
        case CappedReadStatus::TooLarge:
            result.failure = Pkcs12Failure::TooLarge;
            return result;
        case CappedReadStatus::NotRegular:
            result.failure = Pkcs12Failure::CannotOpen;
            result.notRegular = true;
            return result;
        case CappedReadStatus::CannotOpen:
        case CappedReadStatus::ReadFailed:
            result.failure = Pkcs12Failure::CannotOpen;
            result.error = file.error;
            return result;
    }
    result = loadPkcs12FromMemory(file.data.data(), file.data.size(), password);
    OPENSSL_cleanse(file.data.data(), file.data.size());
    return result;
}

Pkcs12Result loadPkcs12FromMemory(const unsigned char* der, size_t size, const char* password) {
    ERR_clear_error();
    Pkcs12Result result;
    if (size > kMaxPkcs12Size) {
        result.failure = Pkcs12Failure::TooLarge;
        return result;
    }
    const ossl::Pkcs12Ptr bundle = decode(der, size);
    if (!bundle) {
        result.failure = Pkcs12Failure::NotPkcs12;
        return result;
    }

    // The file sets its own iteration counts: too many are refused before
    // the MAC check or any decryption spends them.
    auto tooMuchWork = [&] {
        const uint64_t iterations = pkcs12Iterations(bundle.get(), password, kMaxPkcs12Iterations);
        ERR_clear_error();  // failed decryptions of the count are no reasons of the load
        if (iterations <= kMaxPkcs12Iterations) return false;
        result.failure = Pkcs12Failure::TooManyIterations;
        result.iterations = iterations;
        return true;
    };
    if (tooMuchWork()) return result;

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
        // Parts encrypted with those algorithms can now be looked into.
        if (tooMuchWork()) return result;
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
