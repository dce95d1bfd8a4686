// A loaded PKCS#12 file in the dialog: its failures in words, and its key and
// certificate made the signing ones in the shared state.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "cert/Pkcs12File.h"

struct SharedState;

// The message for a failure; fullPath is named when the file cannot be opened,
// is too large or asks for too many iterations (how many: iterations).
wxString pkcs12FailureMessage(Pkcs12Failure failure, const wxString& fullPath,
                              uint64_t iterations = 0);

// Makes a loaded file's key and certificate the signing ones. The replaced key
// and certificate are released; the other certificates are appended to caCerts.
// certLoaded is left to the validity check.
void installPkcs12(SharedState& state, Pkcs12Contents contents);

// After a file that cannot sign: no certificate or key is loaded any more.
void dropSigningCertificate(SharedState& state);
