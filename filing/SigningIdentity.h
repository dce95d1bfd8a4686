// The certificate and key a submission is signed with, from a PKCS#12 file or
// from a token whose key never leaves it, and whether the certificate may
// sign now. Both front ends get it from here.
#pragma once

#include <memory>
#include <string>

#include "cert/Pkcs12File.h"
#include "cert/Validity.h"
#include "common/Ossl.h"
#include "filing/Verdict.h"
#include "platform/TokenStore.h"

struct SigningIdentity {
    ossl::X509Ptr cert;
    // A token key's module and session; declared before the key, so it is
    // released after it.
    std::shared_ptr<void> keyOwner;
    ossl::EvpPkeyPtr key;
    // Other certificates a PKCS#12 file carried; nothing signs with them.
    ossl::X509StackPtr others;
};

// What the signing step is handed: the certificate and key, not owned.
struct Signer {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

enum class IdentityProblem {
    None,
    Pkcs12,       // the file did not give a key and certificate: pkcs12 says why
    Token,        // the token did not give the key: key says why
    Unreadable,   // the token's certificate does not decode
    NotYetValid,  // the certificate's validity has not begun
    Expired,      // the certificate's validity has ended
};

struct IdentityOutcome {
    IdentityProblem problem = IdentityProblem::None;
    Pkcs12Failure pkcs12 = Pkcs12Failure::None;
    // The PKCS#12 file's facts: what it is when it cannot be opened (no
    // regular file, or the errno), the work it asks for when that is too much.
    bool pkcs12NotRegular = false;
    int pkcs12Error = 0;
    uint64_t pkcs12Iterations = 0;
    platform::KeyOutcome key = platform::KeyOutcome::Loaded;
    platform::TokenError keyError;  // what the token answered, when it refused
    CertValidity validity;          // of the certificate, once there is one
    Verdict verdict = Verdict::Done;
    // Set when problem is None. A certificate outside its validity comes
    // with what was loaded (so that it can be shown), and may not sign.
    SigningIdentity identity;
};

// A certificate may sign only within its validity period.
Verdict validityVerdict(const CertValidity& validity);

// The key and certificate of a PKCS#12 file; NotYetValid or Expired when the
// certificate may not sign now. password is UTF-8.
IdentityOutcome identityFromPkcs12(const std::string& path, const char* password);

// The key on the token of exactly the certificate `chosen`. The certificate's
// validity is checked before the token is asked for its PIN: one that may not
// sign comes without its key.
IdentityOutcome identityFromToken(const platform::StoreCertificate& chosen,
                                  platform::KeyCallbacks callbacks,
                                  const std::string& module = platform::defaultStoreModule());
