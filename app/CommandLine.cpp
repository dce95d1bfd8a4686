/*
 * Turns the argument list into a CommandLine and prints nothing itself. CLI11 fills a local string
 * and its messages are caught in string streams; only after a successful parse does
 * portalFromOptions() judge the address together with the certificate file. Whichever stage ends
 * the run, the caller gets run set to false, a status and the texts to print.
 */
#include "app/CommandLine.h"

#include <sstream>

#include <CLI/CLI.hpp>

#include "frontend/PortalOption.h"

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

    // CLI11's vector overload of parse() expects the arguments last first. Reversed, the program's
    // name is at the back, where pop_back() drops it.
    std::vector<std::string> rest(args.rbegin(), args.rend());
    if (!rest.empty()) rest.pop_back();  // the program's name
    std::ostringstream out, err;
    try {
        app.parse(rest);
    } catch (const CLI::ParseError& e) {
        app.exit(e, out, err);
        result.run = false;
        // Requests for help and version arrive here as a ParseError too, with exit code 0. CLI11's
        // various codes for real errors all become 2.
        result.exitStatus = e.get_exit_code() == 0 ? 0 : 2;
        result.output = out.str();
        result.errors = err.str();
        return result;
    }
    PortalOption option = portalFromOptions(portal, sslCertFile);
    if (!option.error.empty()) {
        result.run = false;
        result.exitStatus = 2;
        result.errors = "tarnovel: " + option.error + "\n";
        return result;
    }
    result.portal = std::move(option.target);
    return result;
}
