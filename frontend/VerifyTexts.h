// What the command line says of a signature file it verified: the seal, who
// signed and when, and whether the file beside is what was signed.
#pragma once

#include <cstdint>
#include <string>

#include "filing/VerifyStep.h"
#include "frontend/ShownPath.h"

namespace texts {

// "15. 12. 2026 10:31:02 UTC"
std::string signingTimeText(std::int64_t seconds);

// The outcome as one sentence, for the file's line.
std::string verifyText(const SignatureVerification& verification, const ShownPath& shown);

}  // namespace texts
