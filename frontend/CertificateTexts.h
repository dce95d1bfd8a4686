// What both front ends say about a signing certificate that cannot be used,
// or will not be usable for long.
#pragma once

#include <string>

#include "cert/Pkcs12File.h"
#include "cert/Validity.h"
#include "frontend/ShownPath.h"
#include "platform/TokenStore.h"

namespace texts {

// A PKCS#12 file that gave no key and certificate; path as shown, iterations
// the key derivation it asks for (TooManyIterations).
std::string pkcs12Failure(Pkcs12Failure failure, const std::string& path, uint64_t iterations = 0);
// Why a PKCS#12 file cannot be opened: no regular file, or the system's reason.
std::string pkcs12CannotOpenReason(bool notRegular, int error);

// The validity check's warnings, with their captions in the window.
extern const char kNotYetValid[];
extern const char kNotYetValidCaption[];
extern const char kExpired[];
extern const char kExpiredCaption[];

// A certificate that may sign, but ends soon (CertValidity::endsSoon): its
// end date, and that a new one is needed; with its caption in the window.
std::string endsSoon(const CertValidity& validity);
extern const char kEndsSoonCaption[];

// What the token said when it gave no key; empty when it said nothing more
// than that there is no key.
std::string tokenKeyFailure(platform::KeyOutcome outcome, const platform::TokenError& error);
// The key of the chosen certificate could not be loaded.
extern const char kNoKeyForCertificate[];

}  // namespace texts
