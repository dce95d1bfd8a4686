// tarnovel-cli: signs, sends and checks submissions in batches, without a
// display. Options in English, messages in Czech, as the dialog's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "common/CoreDumps.h"
#include "frontend/PortalOption.h"
#include "submit/Endpoint.h"

namespace {

const char kExitCodes[] =
    "Návratové kódy:\n"
    "  0  vše hotovo\n"
    "  1  chybná volba nebo vstup (chybějící soubor, chybné heslo nebo PIN)\n"
    "  2  podatelna alespoň jedno podání odmítla\n"
    "  3  spojení se nezdařilo nebo výsledek není známý\n"
    "Dávka pokračuje i za vadným souborem; kód říká nejhorší výsledek.";

}  // namespace

int main(int argc, char** argv) {
    // A token's PIN, held for the whole batch, must not land in a core file.
    if (const int e = forbidCoreDumps())
        std::fprintf(stderr, "Výpis paměti programu (core dump) nelze zakázat: %s\n",
                     std::strerror(e));
    CLI::App app("Podepíše, odešle a ověří podání daňové správě (XML z EPO) v dávce, bez okna.",
                 "tarnovel-cli");
    app.set_help_flag("-h,--help", "Vypíše nápovědu a skončí.");
    app.set_version_flag("--version", "tarnovel-cli " TARNOVEL_VERSION, "Vypíše verzi a skončí.");
    app.require_subcommand(1);
    app.footer(kExitCodes);
    bool json = false;
    app.add_flag("--json", json, "Každý výsledek jako jeden objekt JSON na řádek.");

    cli::SignOptions sign;
    CLI::App* signCmd = app.add_subcommand(
        "sign", "Podepíše každé podání; podpis (.p7s) uloží vedle něj, jako tlačítko Podepsat.");
    signCmd->footer(kExitCodes);
    auto* pfx = signCmd->add_option("--pfx", sign.pfx, "Certifikát a klíč v souboru PKCS#12.")
                    ->type_name("FILE");
    signCmd
        ->add_option("--password-file", sign.passwordFile,
                     "Heslo k souboru .pfx (první řádek); bez volby se zeptá na terminálu.")
        ->type_name("FILE")
        ->needs(pfx);
    auto* token =
        signCmd
            ->add_option("--token", sign.token,
                         "Certifikát na tokenu, adresou PKCS#11 (RFC 7512) z příkazu certs.")
            ->type_name("PKCS11-URI");
    signCmd
        ->add_option("--pin-file", sign.pinFile,
                     "PIN tokenu (první řádek); bez volby se zeptá na terminálu, jednou pro "
                     "celou dávku.")
        ->type_name("FILE")
        ->needs(token);
    pfx->excludes(token);
    signCmd->add_flag("--control-statement", sign.controlStatement,
                      "Kontrolní hlášení: podání nejdřív vloží do archivu .zip a podepíše archiv.");
    signCmd->add_option("files", sign.files, "Podání (XML).")
        ->required()
        ->type_name("SUBMISSION.xml");
    signCmd->add_flag("--json", json, "Každý výsledek jako jeden objekt JSON na řádek.");

    cli::SendOptions send;
    std::string portalUrl;
    CLI::App* sendCmd = app.add_subcommand(
        "send", "Odešle každé podepsané podání a uloží potvrzení, jako tlačítko Odeslat.");
    sendCmd->footer(
        std::string("Podpis, který neodpovídá podání, se neodešle. Podání, které už má "
                    "potvrzení, se odešle jen s --again.\nCertifikát podatelny se ověřuje "
                    "proti úložišti systému; jiný soubor (PEM) určí SSL_CERT_FILE.\n\n") +
        kExitCodes);
    sendCmd->add_option("--email", send.email, "E-mail odesílatele.")
        ->required()
        ->type_name("ADDRESS");
    sendCmd->add_flag("--test", send.dryRun,
                      "Zkušební odeslání: podatelna podání zkontroluje a nic nepodá.");
    sendCmd->add_flag("--again", send.again, "Odešle i podání, které už má potvrzení.");
    sendCmd
        ->add_option(
            "--portal", portalUrl,
            std::string("Adresa podatelny (jen https://). Výchozí: ") + endpoint::kDefaultUrl)
        ->type_name("URL");
    sendCmd->add_option("files", send.files, "Podepsaná podání (XML).")
        ->required()
        ->type_name("SUBMISSION.xml");
    sendCmd->add_flag("--json", json, "Každý výsledek jako jeden objekt JSON na řádek.");

    std::vector<std::string> receipts;
    CLI::App* receiptCmd = app.add_subcommand(
        "receipt", "Ověří a vypíše potvrzení o podání (číslo, datum, kdo ho zapečetil).");
    receiptCmd->footer(kExitCodes);
    receiptCmd->add_option("files", receipts, "Potvrzení.")
        ->required()
        ->type_name("FILE-potvrzeni.p7s");
    receiptCmd->add_flag("--json", json, "Každý výsledek jako jeden objekt JSON na řádek.");

    CLI::App* certsCmd = app.add_subcommand(
        "certs", "Vypíše certifikáty, které nabízí výběr v okně, s adresou PKCS#11 pro --token.");
    certsCmd->footer(kExitCodes);
    certsCmd->add_flag("--json", json, "Každý výsledek jako jeden objekt JSON na řádek.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? cli::kDone : cli::kInputError;
    }

    cli::Output out(json);
    if (signCmd->parsed() && sign.pfx.empty() && sign.token.empty()) {
        out.failure("usage", "Zadejte certifikát: --pfx FILE nebo --token PKCS11-URI.");
        return cli::kInputError;
    }
    if (signCmd->parsed()) return cli::signCommand(sign, out);
    if (sendCmd->parsed()) {
        PortalOption option = portalFromOptions(portalUrl, std::getenv("SSL_CERT_FILE"));
        if (!option.error.empty()) {
            out.failure("bad-portal", option.error);
            return cli::kInputError;
        }
        send.portal = std::move(option.target);
        return cli::sendCommand(send, out);
    }
    if (receiptCmd->parsed()) return cli::receiptCommand(receipts, out);
    return cli::certsCommand(out);
}
