#include <string>

#include "cli/Commands.h"
#include "common/CryptoInit.h"
#include "common/Files.h"
#include "submit/Portal.h"
#include "submit/Receipt.h"

namespace cli {

namespace {

FileReport check(const std::string& path) {
    FileReport report;
    report.file = path;
    report.verdict = Verdict::InputProblem;
    report.outcome = "invalid";
    const CappedRead file = readFileUpTo(path, portal::kMaxAnswerBytes);
    if (file.status != CappedReadStatus::Ok) {
        report.text = "soubor nelze přečíst";
        return report;
    }
    const auto r = readReceipt(std::string(file.data.begin(), file.data.end()));
    if (!r) {
        report.text = "soubor není potvrzení (podepsaná zpráva PKCS#7)";
        return report;
    }
    const std::string sealer = r->sealedBy.empty() ? "neznámé" : r->sealedBy;
    report.details.text("number", r->number)
        .text("date", r->date)
        .text("sealed_by", r->sealedBy)
        .flag("test_facility", r->testFacility)
        .flag("chain_trusted", r->chainTrusted);
    if (!r->signatureValid) {
        report.text = "pečeť potvrzení nesouhlasí s obsahem";
        return report;
    }
    if (r->testFacility) {
        // The portal's test installation files nothing: this proves no filing.
        report.outcome = "test-facility";
        report.text = "potvrzení zapečetilo testovací zařízení (" + sealer +
                      "), nejde o podání; nic nebylo podáno";
        return report;
    }
    if (!r->hasFiling) {
        report.text = "v potvrzení chybí číslo, datum nebo heslo podání";
        return report;
    }
    if (!r->sealedByFacility) {
        report.text = "potvrzení nezapečetilo " + std::string(portal::kFacilityName) + ", ale " +
                      sealer + "; nejde o potvrzení podání";
        return report;
    }
    report.outcome = "valid";
    report.verdict = Verdict::Done;
    report.text = "číslo podání " + r->number + ", datum podání " + r->date +
                  ", potvrzení zapečetil " + sealer +
                  (r->chainTrusted ? ", ověřeno ke kořenové autoritě"
                                   : ", cesta ke kořenové autoritě neověřena");
    return report;
}

}  // namespace

int receiptCommand(const std::vector<std::string>& files, Output& out) {
    if (!initCryptoLibrary()) {
        out.failure("crypto", "Kryptografickou knihovnu nelze spustit.");
        return out.exitCode();
    }
    for (const std::string& path : files) out.file(check(path));
    out.summary();
    return out.exitCode();
}

}  // namespace cli
