// What both front ends say when signing does not sign: the same sentence in
// the window's message box and on the command line's line for the file.
#pragma once

#include <string>

#include "filing/SignStep.h"
#include "frontend/ShownPath.h"

namespace texts {

// Why the outcome signed nothing (empty for Signed). A certificate outside
// its validity gets the validity check's warning.
std::string signRefusal(const SignOutcome& outcome, const ShownPath& shown);

// Another program works on the submission now; what is refused is said by
// `nothingDone` ("Nic nebylo podepsáno.", ...).
std::string busy(const std::string& submission, const std::string& nothingDone);

}  // namespace texts
