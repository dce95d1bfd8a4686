// A loaded certificate in the dialog: a PKCS#12 file's failures in words, and
// the key and certificate made the signing ones in the shared state.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "cert/Pkcs12File.h"
#include "filing/SigningIdentity.h"

struct SharedState;

// The message for a failure; fullPath is named when the file cannot be opened,
// is too large or asks for too many iterations (how many: iterations).
wxString pkcs12FailureMessage(Pkcs12Failure failure, const wxString& fullPath,
                              uint64_t iterations = 0);

// Makes a loaded key and certificate the signing ones. The replaced key and
// certificate are released; a file's other certificates are appended to
// caCerts. certLoaded is left to the validity check.
void installIdentity(SharedState& state, SigningIdentity identity);

// After a file that cannot sign: no certificate or key is loaded any more.
void dropSigningCertificate(SharedState& state);
