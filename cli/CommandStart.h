// What a command checks before its first file, each a failure of the whole run.
#pragma once

#include "cli/Output.h"
#include "submit/Endpoint.h"

namespace cli {

// The crypto library started; false after saying why not.
bool cryptoStarted(Output& out);

// Crypto started and the trust store named by SSL_CERT_FILE usable, checked
// before the portal is asked rather than blamed on it; false after saying why.
bool readyForPortal(const endpoint::Target& portal, Output& out);

}  // namespace cli
