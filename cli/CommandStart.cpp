/*
 * Start-up checks that report their own failure through Output, so a caller that gets false has
 * only to return the exit code.
 */
#include "cli/CommandStart.h"

#include "common/CryptoInit.h"
#include "frontend/PortalOption.h"

namespace cli {

bool cryptoStarted(Output& out) {
    if (initCryptoLibrary()) return true;
    out.failure("crypto", "Kryptografickou knihovnu nelze spustit.");
    return false;
}

bool readyForPortal(const endpoint::Target& portal, Output& out) {
    if (!cryptoStarted(out)) return false;
    if (const auto problem = trustFileProblem(portal)) {
        out.failure("ssl-cert-file", *problem);
        return false;
    }
    return true;
}

}  // namespace cli
