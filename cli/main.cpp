// tarnovel-cli: signs, sends and checks submissions in batches, without a
// display. Options in English, messages in Czech, as the dialog's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/Commands.h"
#include "cli/UsageError.h"
#include "common/CoreDumps.h"
#include "frontend/SystemReason.h"
#include "frontend/PortalOption.h"
#include "submit/Endpoint.h"

namespace {

// Shown below the help of the program and of each command; send and status put a paragraph of
// their own before it.
const char kExitCodes[] =
    "Návratové kódy:\n"
    "  0  vše hotovo\n"
    "  1  chybná volba nebo vstup (chybějící soubor, chybné heslo nebo PIN)\n"
    "  2  podatelna alespoň jedno podání odmítla\n"
    "  3  spojení se nezdařilo nebo výsledek není známý\n"
    "Dávka pokračuje i za vadným souborem (send se zastaví, když podatelna není k "
    "zastižení); kód říká nejhorší výsledek.";

const char kJsonHelp[] = "Každý výsledek jako jeden objekt JSON na řádek.";
const char kQuietHelp[] = "Vypíše jen to, co se nepodařilo (a nic na konci dávky).";

// What the command line asked for before it could be parsed: a usage error
// is reported in JSON when --json was given, under the command it was for.
struct Intent {
    // True when --json stands anywhere before a bare "--", ahead of the command's name or after
    // it.
    bool json = false;
    // Stays empty when no known command was found.
    std::string command;
};
// Reads the raw arguments, because a failed parse may not have filled the variables bound to the
// options. For "send a.xml --json" with --email missing, it gives json = true and command =
// "send". The scan starts at 1 to pass over the program's own name.
Intent intentOf(int argc, char** argv) {
    Intent intent;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // What follows "--" is a file name even when it reads --json or sign, so it must not
        // count.
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "--json") == 0) intent.json = true;
        // The first match wins: in "send sign" the command is send, and sign is left as a possible
        // file name. A new command has to be added to this list too, or its usage errors are
        // reported without a name.
        for (const char* c : {"certs", "sign", "send", "receipt", "status", "verify"})
            if (intent.command.empty() && std::strcmp(a, c) == 0) intent.command = c;
    }
    return intent;
}

}  // namespace

// Declares the options, parses once, then hands the filled options and one Output to the function
// of the chosen command, whose result is the exit code. The options write straight into local
// variables here, so those must live until the parse is over. A failure to forbid core dumps is
// only a warning and the run goes on.
int main(int argc, char** argv) {
    // A token's PIN, held for the whole batch, must not land in a core file.
    if (const int e = forbidCoreDumps())
        std::fprintf(stderr, "Výpis paměti programu (core dump) nelze zakázat: %s\n",
                     systemReason(e).c_str());
    CLI::App app("Podepíše, odešle a ověří podání daňové správě (XML z EPO) v dávce, bez okna.",
                 "tarnovel-cli");
    app.set_help_flag("-h,--help", "Vypíše nápovědu a skončí.");
    app.set_version_flag("--version", "tarnovel-cli " TARNOVEL_VERSION, "Vypíše verzi a skončí.");
    // Exactly one command must be given; the choice of command after the parse relies on it.
    app.require_subcommand(1);
    app.footer(kExitCodes);
    bool json = false;
    bool quiet = false;
    // The commands get the same flag bound to the same variable, so --json works both before and
    // after the command's name. --quiet belongs to the commands only and has to follow the name.
    app.add_flag("--json", json, kJsonHelp);
    // Call this before giving a command a footer of its own: it sets the footer as well, and the
    // last one set is the one shown.
    auto commonFlags = [&](CLI::App* command) {
        command->footer(kExitCodes);
        command->add_flag("--json", json, kJsonHelp);
        command->add_flag("--quiet", quiet, kQuietHelp);
    };

    cli::SignOptions sign;
    CLI::App* signCmd = app.add_subcommand(
        "sign", "Podepíše každé podání; podpis (.p7s) uloží vedle něj, jako tlačítko Podepsat.");
    // Kept in a variable because the password option and the exclusion of --token refer to it.
    auto* pfx = signCmd->add_option("--pfx", sign.pfx, "Certifikát a klíč v souboru PKCS#12.")
                    ->type_name("FILE");
    // A password file without --pfx is a usage error, caught by the parser.
    signCmd
        ->add_option("--password-file", sign.passwordFile,
                     "Heslo k souboru .pfx (první řádek; - čte standardní vstup); bez volby se "
                     "zeptá na terminálu.")
        ->type_name("FILE")
        ->needs(pfx);
    auto* token =
        signCmd
            ->add_option("--token", sign.token,
                         "Certifikát na tokenu, adresou PKCS#11 (RFC 7512) z příkazu certs.")
            ->type_name("PKCS11-URI");
    // Tied to --token in the same way as --password-file is to --pfx.
    signCmd
        ->add_option("--pin-file", sign.pinFile,
                     "PIN tokenu (první řádek; - čte standardní vstup); bez volby se zeptá na "
                     "terminálu, jednou pro celou dávku.")
        ->type_name("FILE")
        ->needs(token);
    // Giving both is refused by the parser. Giving neither passes it and is caught after the
    // parse, before signing starts.
    pfx->excludes(token);
    signCmd->add_flag("--control-statement", sign.controlStatement,
                      "Kontrolní hlášení: podání nejdřív vloží do archivu .zip a podepíše archiv.");
    signCmd->add_option("files", sign.files, "Podání (XML).")
        ->required()
        ->type_name("SUBMISSION.xml");
    commonFlags(signCmd);

    cli::SendOptions send;
    // Only the text as typed, empty without --portal; send.portal is filled from it after the
    // parse.
    std::string portalUrl;
    CLI::App* sendCmd = app.add_subcommand(
        "send", "Odešle každé podepsané podání a uloží potvrzení, jako tlačítko Odeslat.");
    sendCmd->add_option("--email", send.email, "E-mail odesílatele.")
        ->required()
        ->type_name("ADDRESS");
    sendCmd->add_flag("--test", send.dryRun,
                      "Zkušební odeslání: podatelna podání zkontroluje a nic nepodá.");
    // Kept so that --skip-filed can exclude it: one sends a submission that already has a receipt,
    // the other passes it over.
    auto* again =
        sendCmd->add_flag("--again", send.again, "Odešle i podání, které už má potvrzení.");
    sendCmd
        ->add_flag("--skip-filed", send.skipFiled,
                   "Podání, které už má potvrzení nebo bylo předáno ke zpracování, neodešle a "
                   "počítá ho za hotové.")
        ->excludes(again);
    sendCmd->add_flag("--keep-going", send.keepGoing,
                      "Když podatelna není k zastižení, zkusí i další podání (jinak se dávka "
                      "zastaví).");
    // The default shown in the help comes from the endpoint's own constant, so the two cannot
    // drift apart.
    sendCmd
        ->add_option(
            "--portal", portalUrl,
            std::string("Adresa podatelny (jen https://). Výchozí: ") + endpoint::kDefaultUrl)
        ->type_name("URL");
    sendCmd->add_option("files", send.files, "Podepsaná podání (XML).")
        ->required()
        ->type_name("SUBMISSION.xml");
    commonFlags(sendCmd);
    // Replaces the footer that commonFlags has just set, so the exit codes are appended again at
    // the end.
    sendCmd->footer(
        std::string("Podpis, který neodpovídá podání, se neodešle. Podání, které už má "
                    "potvrzení, se odešle jen s --again.\nKdyž podatelna není k zastižení "
                    "nebo neodpovídá, zbylá podání dávky se neodešlou (not-sent); nic se "
                    "neodesílá znovu samo.\nCertifikát podatelny se ověřuje "
                    "proti úložišti systému; jiný soubor (PEM) určí SSL_CERT_FILE.\n\n") +
        kExitCodes);

    cli::StatusOptions status;
    std::string statusPortalUrl;
    CLI::App* statusCmd =
        app.add_subcommand("status",
                           "Zjistí na podatelně stav každého odeslaného podání; u velkého podání "
                           "převzatého ke zpracování později vyzvedne potvrzení. Nic nepodá.");
    statusCmd
        ->add_option(
            "--portal", statusPortalUrl,
            std::string("Adresa podatelny (jen https://), jako u send; stav se zjišťuje na "
                        "adrese vedle ní. Výchozí: ") +
                endpoint::kDefaultUrl)
        ->type_name("URL");
    statusCmd->add_option("files", status.files, "Odeslaná podání (XML).")
        ->required()
        ->type_name("SUBMISSION.xml");
    commonFlags(statusCmd);
    // As with send, this must come after commonFlags, and it repeats the general exit codes below
    // the meaning they have for status.
    statusCmd->footer(
        std::string("Stav se zjišťuje podle potvrzení uloženého vedle podání "
                    "(PODANI-potvrzeni.p7s), u velkého podání podle potvrzení o předání "
                    "(PODANI-predani.xml).\nKód 0: stav je známý (zatím nezpracováno nebo "
                    "zpracováno) nebo bylo vyzvednuto potvrzení; 2: daňová aplikace podání "
                    "odmítla; 3: podatelna neodpověděla, stav neuvedla nebo potvrzení zatím "
                    "nevydala.\n\n") +
        kExitCodes);

    std::vector<std::string> receipts;
    CLI::App* receiptCmd = app.add_subcommand(
        "receipt", "Ověří a vypíše potvrzení o podání (číslo, datum, kdo ho zapečetil).");
    receiptCmd->add_option("files", receipts, "Potvrzení.")
        ->required()
        ->type_name("FILE-potvrzeni.p7s");
    commonFlags(receiptCmd);

    std::vector<std::string> signatures;
    CLI::App* verifyCmd = app.add_subcommand(
        "verify",
        "Ověří podpis (.p7s): kdo a kdy podepsal a zda podepsaný obsah je soubor vedle něj.");
    verifyCmd->add_option("files", signatures, "Podpisy.")->required()->type_name("FILE.p7s");
    commonFlags(verifyCmd);

    CLI::App* certsCmd = app.add_subcommand(
        "certs", "Vypíše certifikáty, které nabízí výběr v okně, s adresou PKCS#11 pro --token.");
    commonFlags(certsCmd);

    // Help and version requests arrive as exceptions too, and their classes derive from
    // ParseError. They must be caught before it, or --help would be reported as a usage error. For
    // them app.exit prints the text and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The variables json and quiet are not used here, as the parse may have stopped before
        // setting them.
        const Intent intent = intentOf(argc, argv);
        cli::Output out(intent.command, intent.json);
        out.failure("usage", cli::czechUsageError(e));
        return out.exitCode();
    }

    // One command is certain to have been parsed, so certs is what remains when no other was. A
    // new command needs a branch here and a call below, or it would run as certs.
    const std::string command = signCmd->parsed()      ? "sign"
                                : sendCmd->parsed()    ? "send"
                                : receiptCmd->parsed() ? "receipt"
                                : statusCmd->parsed()  ? "status"
                                : verifyCmd->parsed()  ? "verify"
                                                       : "certs";
    cli::Output out(command, json, quiet);
    if (signCmd->parsed()) {
        // The parser cannot see this case, since each of the two options is optional by itself.
        if (sign.pfx.empty() && sign.token.empty()) {
            out.failure("usage", "Zadejte certifikát: --pfx FILE nebo --token PKCS11-URI.");
            return out.exitCode();
        }
        return cli::signCommand(sign, out);
    }
    // The portal's addresses from --portal, its roots from SSL_CERT_FILE.
    auto portalFrom = [&](const std::string& url, endpoint::Target& target) {
        // getenv gives null when the variable is not set, and that is passed on as it is.
        PortalOption option = portalFromOptions(url, std::getenv("SSL_CERT_FILE"));
        if (!option.error.empty()) {
            // The failure is reported here, so a caller that gets false only has to return the
            // exit code.
            out.failure("bad-portal", option.error);
            return false;
        }
        // Written only on success; after an error the target keeps what it had.
        target = std::move(option.target);
        return true;
    };
    // The address is settled before the command starts, so a bad one ends the run before any
    // submission is sent.
    if (sendCmd->parsed()) {
        if (!portalFrom(portalUrl, send.portal)) return out.exitCode();
        return cli::sendCommand(send, out);
    }
    if (statusCmd->parsed()) {
        if (!portalFrom(statusPortalUrl, status.portal)) return out.exitCode();
        return cli::statusCommand(status, out);
    }
    // The remaining commands take no portal, and receipt and verify get their file lists directly.
    if (receiptCmd->parsed()) return cli::receiptCommand(receipts, out);
    if (verifyCmd->parsed()) return cli::verifyCommand(signatures, out);
    return cli::certsCommand(out);
}
