#include <string>

#include "cli/Commands.h"
#include "common/CryptoInit.h"
#include "common/Files.h"
#include "submit/Portal.h"
#include "submit/Receipt.h"

namespace cli {

int receiptCommand(const std::vector<std::string>& files, Output& out) {
    if (!initCryptoLibrary()) {
        out.failure("crypto", "Kryptografickou knihovnu nelze spustit.");
        return kInputError;
    }
    int exit = kDone;
    for (const std::string& path : files) {
        JsonLine j;
        j.text("command", "receipt").text("file", path);
        const CappedRead file = readFileUpTo(path, portal::kMaxAnswerBytes);
        std::optional<Receipt> r;
        if (file.status == CappedReadStatus::Ok)
            r = readReceipt(std::string(file.data.begin(), file.data.end()));
        std::string problem;
        if (file.status != CappedReadStatus::Ok)
            problem = "soubor nelze přečíst";
        else if (!r)
            problem = "soubor není potvrzení (podepsaná zpráva PKCS#7)";
        else if (!r->signatureValid)
            problem = "pečeť potvrzení nesouhlasí s obsahem";
        else if (!r->hasFiling)
            problem = "v potvrzení chybí číslo, datum nebo heslo podání";
        if (!problem.empty()) {
            exit = worse(exit, kInputError);
            out.line(path + ": " + problem);
            out.object(j.text("outcome", "invalid").text("message", problem));
            continue;
        }
        const std::string sealer = r->sealedBy.empty() ? "neznámé" : r->sealedBy;
        out.line(path + ": číslo podání " + r->number + ", datum podání " + r->date +
                 ", potvrzení zapečetil " + sealer +
                 (r->testFacility ? " (testovací zařízení, nejde o platné podání)" : "") +
                 (r->chainTrusted ? ", ověřeno ke kořenové autoritě"
                                  : ", cesta ke kořenové autoritě neověřena"));
        out.object(j.text("outcome", "valid")
                       .text("number", r->number)
                       .text("date", r->date)
                       .text("sealed_by", r->sealedBy)
                       .flag("test_facility", r->testFacility)
                       .flag("chain_trusted", r->chainTrusted));
    }
    return exit;
}

}  // namespace cli
