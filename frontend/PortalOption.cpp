/*
 * Builds the portal target from the user's URL and environment, and words in Czech what is wrong
 * with either. A bad URL is reported in the returned option, while the certificate file is checked
 * by a separate call on the finished target.
 */
#include "frontend/PortalOption.h"

#include "frontend/SystemReason.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/Files.h"
#include "submit/CurlLibrary.h"
#include "submit/Proxy.h"

namespace {
std::string urlProblemText(endpoint::UrlProblem problem, const std::string& url) {
    switch (problem) {
        case endpoint::UrlProblem::None:
            break;
        case endpoint::UrlProblem::Malformed:
            return "Adresa podatelny „" + url +
                   "“ není platná adresa URL (tvar https://server/cesta).";
        case endpoint::UrlProblem::NotHttps:
            return "Adresa podatelny musí začínat https:// (podání se nikdy neposílá "
                   "nešifrovaně): " +
                   url;
        case endpoint::UrlProblem::NoHost:
            return "V adrese podatelny chybí jméno serveru: " + url;
        case endpoint::UrlProblem::HasQuery:
            return "Adresa podatelny nesmí obsahovat „?“ ani „#“, parametry doplňuje program "
                   "sám: " +
                   url;
        case endpoint::UrlProblem::HasCredentials:
            // Unlike the other texts about a bad address, this one does not repeat the URL, which
            // would put the password on the screen.
            return "Adresa podatelny nesmí obsahovat jméno ani heslo.";
        case endpoint::UrlProblem::NoParser:
            return "Adresu podatelny nelze ověřit, program nemůže načíst knihovnu libcurl: " +
                   loadCurl().error;
    }
    return {};
}
}  // namespace

PortalOption portalFromOptions(const std::string& url, const char* sslCertFile) {
    PortalOption option;
    // An empty URL is no error: the target keeps its default address.
    if (!url.empty()) {
        std::string normalised;
        const auto problem = endpoint::checkUrl(url, &normalised);
        if (problem != endpoint::UrlProblem::None) {
            option.error = urlProblemText(problem, url);
            return option;
        }
        // The normalised form is stored, not the text as typed.
        option.target.url = normalised;
    }
    // A variable that is unset and one set to nothing are treated alike: the default stays.
    if (sslCertFile && *sslCertFile) option.target.caBundle = sslCertFile;
    // Must come after the URL is settled, because the proxy is chosen for that address.
    option.target.proxy = proxyFor(
        option.target.url, [](const char* name) -> const char* { return std::getenv(name); });
    return option;
}

// Returns nothing when there is no problem, which includes no file being set. The file is only
// opened, so its content is not judged here.
std::optional<std::string> trustFileProblem(const endpoint::Target& target) {
    const std::string& path = target.caBundle;
    if (path.empty()) return std::nullopt;
    const RegularFile file = openRegularFile(path);
    const std::string named =
        "Soubor s důvěryhodnými certifikáty " + path + " (proměnná prostředí SSL_CERT_FILE) ";
    switch (file.status) {
        case OpenStatus::Ok:
            return std::nullopt;
        case OpenStatus::NotRegular:
            return named + "není obyčejný soubor. Nic nebylo odesláno.";
        case OpenStatus::CannotOpen:
            break;
    }
    // ENOTDIR means that a folder in the path is really a file, as in a.txt/ca.pem, so for the
    // user the file does not exist either.
    if (file.error == ENOENT || file.error == ENOTDIR)
        return named + "neexistuje. Nic nebylo odesláno.";
    return named + "nelze přečíst (" + systemReason(file.error) + "). Nic nebylo odesláno.";
}
