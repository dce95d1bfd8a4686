/*
 * Lists the certificates of the PKCS#11 store that the picker's filter lets through, each with the
 * URI that names it. The store is read once, then filtered and printed in its own order through
 * Output, which also supplies the exit code.
 */
#include <ctime>
#include <string>

#include "cert/CertTimes.h"
#include "cli/CommandStart.h"
#include "cli/Commands.h"
#include "platform/PickerFilter.h"
#include "platform/Pkcs11Uri.h"
#include "platform/TokenStore.h"

namespace cli {

namespace {
std::string dateOf(std::int64_t seconds) {
    return utcText(seconds, "%d.%m.%Y");
}
}  // namespace

int certsCommand(Output& out) {
    if (!cryptoStarted(out)) return out.exitCode();
    const platform::StoreListing store = platform::readStore();
    if (!store.opened) {
        out.failure("store-unavailable", "Úložiště certifikátů (PKCS#11) nelze otevřít.");
        return out.exitCode();
    }
    // Taken once, so that every certificate is judged against the same moment.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    size_t listed = 0;
    for (const platform::StoreCertificate& c : store.certificates) {
        if (!pickerLists(c, now)) continue;
        ++listed;
        const std::string uri = platform::storeUri(c);
        out.listing(c.displayName + " " + c.issuerText + "\n  platný do " + dateOf(c.notAfter) +
                        "\n  " + uri,
                    JsonLine()
                        .text("name", c.displayName)
                        .text("subject", c.subjectText)
                        .text("issuer", c.issuerText)
                        .text("token", c.tokenLabel)
                        .number("not_after", c.notAfter)
                        .text("uri", uri));
    }
    // An empty listing is no failure: a note leaves the worst verdict alone, so the run still ends
    // with 0.
    if (listed == 0) out.note("V úložišti není žádný certifikát k podpisu.");
    return out.exitCode();
}

}  // namespace cli
