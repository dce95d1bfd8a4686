#include "app/CommandLine.h"

#include <sstream>

#include <CLI/CLI.hpp>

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
            return "Adresa podatelny nesmí obsahovat jméno ani heslo.";
    }
    return {};
}
}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args, const char* sslCertFile) {
    CommandLine result;
    CLI::App app(
        "Tarnovel podepíše podání daňové správě (XML z EPO) a odešle ho na podatelnu.\n"
        "Bez voleb otevře okno programu.",
        "tarnovel");
    app.set_version_flag("--version", "Tarnovel " TARNOVEL_VERSION, "Vypíše verzi a skončí.");
    app.set_help_flag("-h,--help", "Vypíše tuto nápovědu a skončí.");
    std::string portal;
    app.add_option("--portal", portal,
                   std::string("Adresa podatelny, kam se podání posílají (jen https://).\n"
                               "Výchozí: ") +
                       endpoint::kDefaultUrl)
        ->type_name("URL");
    app.footer(
        "Certifikát důvěryhodné certifikační autority podatelny se ověřuje proti úložišti\n"
        "systému; jiný soubor s certifikáty (PEM) určí proměnná prostředí SSL_CERT_FILE.\n\n"
        "Návratové kódy: 255 po zavření okna, 1 když nelze načíst soubor .pfx nebo heslo\n"
        "nesouhlasí, 2 chybná volba na příkazové řádce, 0 po --help a --version.");

    std::vector<std::string> rest(args.rbegin(), args.rend());
    if (!rest.empty()) rest.pop_back();  // the program's name
    std::ostringstream out, err;
    try {
        app.parse(rest);
    } catch (const CLI::ParseError& e) {
        app.exit(e, out, err);
        result.run = false;
        result.exitStatus = e.get_exit_code() == 0 ? 0 : 2;
        result.output = out.str();
        result.errors = err.str();
        return result;
    }
    if (!portal.empty()) {
        std::string normalised;
        const auto problem = endpoint::checkUrl(portal, &normalised);
        if (problem != endpoint::UrlProblem::None) {
            result.run = false;
            result.exitStatus = 2;
            result.errors = "tarnovel: " + urlProblemText(problem, portal) + "\n";
            return result;
        }
        result.portal.url = normalised;
    }
    if (sslCertFile && *sslCertFile) result.portal.caBundle = sslCertFile;
    return result;
}
