/*
 * Builds the certificate and key for signing, from a PKCS#12 file or from a token. Both ways check
 * the certificate's validity through refusedFor and then move what was loaded into that outcome,
 * which owns it from there on. A failed load returns early with InputProblem and the reason.
 */
#include "filing/SigningIdentity.h"

#include <utility>

namespace {
// Serves a valid certificate too: problem then stays None and the verdict is Done, and the callers
// go on filling the outcome. If both flags were set, NotYetValid would be reported.
IdentityOutcome refusedFor(const CertValidity& validity) {
    IdentityOutcome out;
    out.validity = validity;
    out.verdict = validityVerdict(validity);
    if (validity.notYetValid)
        out.problem = IdentityProblem::NotYetValid;
    else if (validity.expired)
        out.problem = IdentityProblem::Expired;
    return out;
}
}  // namespace

Verdict validityVerdict(const CertValidity& validity) {
    return validity.maySign() ? Verdict::Done : Verdict::InputProblem;
}

IdentityOutcome identityFromPkcs12(const std::string& path, const char* password) {
    Pkcs12Result loaded = loadPkcs12(path, password);
    if (loaded.failure != Pkcs12Failure::None) {
        IdentityOutcome out;
        out.problem = IdentityProblem::Pkcs12;
        out.pkcs12 = loaded.failure;
        out.pkcs12NotRegular = loaded.notRegular;
        out.pkcs12Error = loaded.error;
        out.pkcs12Iterations = loaded.iterations;
        out.verdict = Verdict::InputProblem;
        return out;
    }
    // Validity is read through a borrowed pointer before the certificate is moved away. Unlike on
    // the token path, an expired certificate still comes with its key here.
    IdentityOutcome out = refusedFor(checkValidity(loaded.contents.cert.get()));
    out.identity.cert = std::move(loaded.contents.cert);
    out.identity.key = std::move(loaded.contents.key);
    out.identity.others = std::move(loaded.contents.others);
    return out;
}

IdentityOutcome identityFromToken(const platform::StoreCertificate& chosen,
                                  platform::KeyCallbacks callbacks, const std::string& module) {
    // d2i_X509 advances the pointer it is given, so it gets a local one. With nullptr as its first
    // argument it allocates a new certificate, which cert then owns.
    const unsigned char* der = chosen.der.data();
    ossl::X509Ptr cert(d2i_X509(nullptr, &der, static_cast<long>(chosen.der.size())));
    if (!cert) {
        IdentityOutcome out;
        out.problem = IdentityProblem::Unreadable;
        out.verdict = Verdict::InputProblem;
        return out;
    }
    IdentityOutcome out = refusedFor(checkValidity(cert.get()));
    if (out.problem != IdentityProblem::None) {
        out.identity.cert = std::move(cert);
        return out;
    }
    platform::StoreKey key = platform::loadStoreKey(chosen, std::move(callbacks), module);
    out.key = key.outcome;
    out.keyError = key.error;
    // Loaded without a key is refused as well. The outcome's key field then still says Loaded, so
    // callers must go by problem.
    if (key.outcome != platform::KeyOutcome::Loaded || !key.key) {
        out.problem = IdentityProblem::Token;
        out.verdict = Verdict::InputProblem;
        return out;
    }
    out.identity.cert = std::move(cert);
    // The owner moves along with the key, because the key needs the module and session it holds.
    out.identity.keyOwner = std::move(key.owner);
    out.identity.key = std::move(key.key);
    return out;
}
