/*
 * Builds the Czech sentences for sending: refusals before it, questions about earlier filings, and
 * the meaning of the answer. outcomeText is the centre: it picks a helper by the outcome's kind,
 * and the helper appends notes on where the answer was stored. The functions keep no state and
 * send nothing; they read finished outcome structures and pass file paths through the caller's
 * ShownPath. A dry run changes the wording in many branches, because a check must not read like a
 * filing. The results may hold several lines, which oneLine joins for a caller that prints one
 * line per file.
 */
#include "frontend/SendTexts.h"

#include "frontend/SignTexts.h"
#include "frontend/SystemReason.h"
#include "submit/Portal.h"

namespace texts {

const char kGatewayCaption[] = "Zpráva z EET brány";
const char kNothingSent[] = "Nic nebylo odesláno.";

namespace {

const char kNoConnection[] = "Spojení s EET bránou se nezdařilo.";
// Goes with outcomes where the filing may have arrived although no usable answer did. It asks the
// user to check first, since sending again at once could file the same submission twice.
const char kCheckFirst[] =
    "Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, ověřte v systému EPO nebo v "
    "datové schránce, zda bylo podáno.";
// For answers that came but do not prove a filing: the user must not rely on them until the filing
// is found elsewhere.
const char kNotFiledUnlessChecked[] =
    "Podání nepovažujte za podané, dokud ho neověříte v systému EPO nebo v datové schránce.";

// Whole mebibytes, rounded down: 10485760 bytes give "10 MB", one byte less gives "9 MB".
std::string megabytes(size_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

// Reads an answer by its HTTP status alone, when its content was nothing recognised. The range
// decides how certain the sentence may be: 404 says the filing was refused, 503 leaves it open,
// 200 without a receipt proves nothing, and a status outside these ranges, such as 302, gets the
// neutral last sentence.
std::string statusText(long status, bool dryRun) {
    const std::string code = std::to_string(status);
    if (status >= 400 && status < 500)
        return "EET brána podání odmítla (HTTP " + code +
               "). Podání nebylo přijato, potvrzení o odeslání nevzniklo.";
    // A gateway's error says nothing of what the servers behind it did with
    // the filing: it may have been filed all the same.
    if (status >= 500 && status < 600)
        return "EET brána hlásí chybu serveru (HTTP " + code +
               "). Potvrzení o odeslání nevzniklo." +
               (dryRun ? std::string() : " " + std::string(kCheckFirst));
    // A success status is not taken for success: without a receipt the text still tells the user
    // to treat the submission as not filed.
    if (status >= 200 && status < 300)
        return "EET brána odpověděla něčím, co není potvrzení o podání (HTTP " + code +
               "). Potvrzení o odeslání nevzniklo. " + kNotFiledUnlessChecked;
    return "EET brána odpověděla neočekávaně (HTTP " + code + "). Potvrzení o odeslání nevzniklo.";
}

// Explains a transfer that brought no answer. maxAnswer matters only for TooLarge, where it is
// named as the limit. None and Other have no sentence of their own and fall through to the
// transfer's own error text.
std::string reasonText(const TransferResult& r, size_t maxAnswer) {
    switch (r.reason) {
        case FailureReason::Untrusted:
            return "Certifikát EET brány není důvěryhodný (ověření zabezpečeného spojení "
                   "selhalo).";
        case FailureReason::HostNotFound:
            return "Adresu EET brány se nepodařilo najít (název serveru je neznámý).";
        case FailureReason::Refused:
            return "EET brána spojení odmítla.";
        case FailureReason::TimedOut:
            return "EET brána neodpověděla včas.";
        case FailureReason::TooLarge:
            return "Odpověď EET brány byla příliš velká (víc než " + megabytes(maxAnswer) +
                   "), nebyla uložena.";
        case FailureReason::Broken:
            return "Spojení se během přenosu přerušilo.";
        case FailureReason::Proxy:
            // A proxyStatus of zero means there is no HTTP status to show, so the bracket is left
            // out instead of printing "HTTP 0".
            return "Proxy server " + r.proxy + " spojení s EET bránou nezprostředkoval" +
                   (r.proxyStatus ? " (HTTP " + std::to_string(r.proxyStatus) + ")" : "") +
                   ". K EET bráně nic neodešlo. Proxy určují proměnné prostředí https_proxy "
                   "a no_proxy.";
        case FailureReason::BodyChanged:
            return "Soubor s podpisem se během odesílání změnil nebo ho nelze přečíst, "
                   "odesílání bylo přerušeno.";
        case FailureReason::None:
        case FailureReason::Other:
            break;
    }
    return "Důvod: " + r.error;
}

// Says how far the seal was traced. Without a trusted chain the text claims only that the seal
// matches the certificate inside the receipt, and adds that missing roots are usual, so that the
// user does not take this for a failed filing.
std::string chainNote(const Receipt& r) {
    if (r.chainTrusted)
        return "Certifikát pečeti byl ověřen až ke kořenové certifikační autoritě z úložiště "
               "systému.";
    return "Pečeť odpovídá certifikátu, který potvrzení nese. Cesta k důvěryhodné kořenové "
           "autoritě ověřena nebyla: kořenové certifikáty českých kvalifikovaných autorit v "
           "úložišti systému obvykle nejsou.";
}

// The answer came but could not be written. A nonzero errorCode is worded by systemReason; with
// zero, the text in kept.error is the only explanation.
std::string savedFailure(const SendOutcome& o, const ShownPath& shown) {
    return "Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit do souboru " +
           shown(o.savedPath) + ":\n" +
           (o.kept.errorCode ? systemReason(o.kept.errorCode) : o.kept.error);
}

// Covers every outcome that carries a receipt. The kinds with a reservation return inside the
// switch; Filed takes the default and gets the closing success message, so a new receipt kind
// routed here without its own case would be announced as filed.
std::string receiptText(const SendOutcome& o, const ShownPath& shown) {
    const Receipt& r = o.receipt;
    const std::string path = shown(o.savedPath);
    switch (o.kind) {
        case SendOutcomeKind::TestFacility:
            // Under a dry run the test facility's seal is the expected result. After a real
            // sending the same seal means that nothing was filed, so the wording becomes a
            // warning.
            if (o.dryRun)
                return "Podatelna podání zkontrolovala a vrátila zkušební potvrzení (zapečetil " +
                       sealer(r) + "). Nic nebylo podáno.";
            return "EET brána vrátila potvrzení zapečetěné testovacím zařízením (" + sealer(r) +
                   "), které nemůže učinit platné podání. Nic nebylo podáno, potvrzení o "
                   "odeslání nevzniklo.";
        case SendOutcomeKind::DryRunReceipt:
            // The message below names the file where the receipt was saved, so a failed save has
            // to leave before it.
            if (!o.kept.ok) return savedFailure(o, shown);
            return "Na zkušební odeslání vrátila EET brána potvrzení, které nezapečetilo "
                   "testovací zařízení (zapečetil " +
                   sealer(r) + ", číslo " + r.number + ", " + r.date +
                   "). Program ho za podání nepovažuje a uložil ho do souboru " + path +
                   ". Ověřte v systému EPO nebo v datové schránce, zda podání nebylo přesto "
                   "podáno." +
                   keptAsideNote(o.kept, shown) + fallbackNote(o, shown);
        case SendOutcomeKind::ReceiptNotSaved: {
            // Then the message is the only record left: it names the filing.
            std::string text = savedFailure(o, shown);
            // Number, date and password are added only when the receipt has them all; otherwise
            // the message would show empty labels.
            if (r.hasFiling)
                text += "\n\nČíslo podání: " + r.number + "\nDatum podání: " + r.date +
                        "\nHeslo: " + r.password;
            return text;
        }
        case SendOutcomeKind::ReceiptUnverifiable:
            // Only the first reason that applies is given: a broken seal comes before missing
            // filing data, and a foreign sealer is what remains when both are in order. A receipt
            // with a broken seal and no number is thus reported for its seal.
            return std::string("EET brána vrátila potvrzení, které nelze ověřit (") +
                   (!r.signatureValid ? "jeho pečeť nesouhlasí s obsahem"
                    : !r.hasFiling    ? "chybí v něm číslo, datum nebo heslo podání"
                                      : "nezapečetilo ho " + std::string(portal::kFacilityName) +
                                         ", ale " + sealer(r)) +
                   "). Soubor je uložen jako " + path + ". " + kNotFiledUnlessChecked +
                   keptAsideNote(o.kept, shown) + fallbackNote(o, shown);
        default:
            break;
    }
    // Filed arrives here. Unlike the message for a receipt that was not saved, this one leaves the
    // password out, as the saved file is there to be loaded.
    return "Odesláno. Soubor s potvrzením o odeslání: " + path +
           "\n\nDoporučujeme soubor s potvrzením načíst v systému EPO.\n\nČíslo podání: " +
           r.number + "\nDatum podání: " + r.date + "\n" + sealNote(r) +
           keptAsideNote(o.kept, shown) + fallbackNote(o, shown);
}

// Closes a list of findings that the user has already seen. The order of tests matters: a clean
// test check is settled first, then a dry run, where `stops` only says what would have happened,
// and last a real sending, where `stops` means the filing was refused. A real sending with mere
// warnings still has no receipt, so it ends with the advice to verify.
std::string errorListClosing(const SendOutcome& o) {
    if (o.cleanTestCheck)
        return o.dryRun ? "Podatelna podání zkontrolovala a nenašla chybu. Nic nebylo podáno."
                        : "EET brána odpověděla v testovacím režimu. Nic nebylo podáno, "
                          "potvrzení o odeslání nevzniklo.";
    if (o.dryRun)
        return o.stops ? "Podatelna v podání našla chyby, které by podání zastavily (viz "
                         "předchozí zprávy). Nic nebylo podáno."
                       : "Podatelna v podání našla jen upozornění, podání by nezastavila (viz "
                         "předchozí zprávy). Nic nebylo podáno.";
    if (o.stops)
        return "EET brána podání zastavila kvůli chybám (viz předchozí zprávy). Podání nebylo "
               "přijato, potvrzení o odeslání nevzniklo.";
    return std::string(
               "EET brána podání nezastavila, hlásí jen upozornění (viz předchozí zprávy), "
               "potvrzení o přijetí ale nevrátila. ") +
           kNotFiledUnlessChecked;
}

// The ID and password open the message in every case, since the user needs both to collect the
// receipt later. One of three paragraphs follows: a hand-over nobody asked for in a dry run, an
// uncertain one when the verdict is not Done, or the normal wait for the receipt.
std::string offlineText(const SendOutcome& o, const ShownPath& shown) {
    std::string text =
        "EET brána velké podání převzala ke zpracování později.\nID předání: " + o.offlineId +
        "\nHeslo: " + o.offlinePassword;
    if (o.dryRun)
        // Asked only to check, it took the filing all the same: no clean check.
        text +=
            "\n\nNa zkušební odeslání takto odpovědět neměla. Program odpověď uložil; "
            "ověřte v systému EPO nebo v datové schránce, zda podání nebylo přesto podáno.";
    else if (verdictOf(o) != Verdict::Done)
        // Under an error status: nothing seals a hand-over, so it is not one for sure.
        text += "\n\nEET brána ale odpověděla se stavem HTTP " +
                std::to_string(o.transfer.httpStatus) +
                ", převzetí podání proto není jisté. Program odpověď uložil; ověřte v systému "
                "EPO nebo v datové schránce, zda bylo podání převzato.";
    else
        text +=
            "\n\nPotvrzení o podání zatím nevzniklo, přijde později; vyzvedněte ho v systému "
            "EPO (s ID předání a heslem).";
    // Without a saved file there is no path to name. The failure itself is told by
    // outcomeAfterword as a second message, so the ID and password are not buried under it.
    if (!o.kept.ok) return text;
    return text + "\nOdpověď je uložena v souboru " + shown(o.savedPath) + "." +
           keptAsideNote(o.kept, shown) + fallbackNote(o, shown);
}

}  // namespace

// Starts with a blank line of its own, so it can be appended to any message without a separator;
// an empty asidePath adds nothing.
std::string keptAsideNote(const KeptFile& kept, const ShownPath& shown) {
    if (kept.asidePath.empty()) return {};
    return "\n\nDřívější soubor je zachován jako " + shown(kept.asidePath) + ".";
}

// Names both places: the one beside the submission, with the system's reason why it failed, and
// the one where the answer really is. Otherwise the user would look for it in the usual folder.
std::string fallbackNote(const SendOutcome& o, const ShownPath& shown) {
    if (!o.inFallbackFolder) return {};
    return "\n\nOdpověď EET brány nešlo uložit vedle podání jako " + shown(o.besidePath) + " (" +
           systemReason(o.besideError) + "), proto je uložena v " + shown(o.savedPath) + ".";
}

std::string planRefusal(const PlanProblem& problem, const ShownPath& shown) {
    // For an unusable e-mail character, detail is that character; for the other kinds it is
    // treated as a path. Only a path may go through shown, which converts file names for display.
    const std::string detail =
        problem.kind == PlanRefusal::EmailCharacter ? problem.detail : shown(problem.detail);
    switch (problem.kind) {
        case PlanRefusal::NoEmail:
            break;
        case PlanRefusal::EmailCharacter:
            return "E-mail obsahuje znak „" + detail +
                   "“, který nelze odeslat. Opravte prosím "
                   "e-mail.";
        case PlanRefusal::SignatureUnreadable:
            return "Soubor s podpisem " + detail +
                   " nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor podepište.";
        case PlanRefusal::SignatureTooLarge:
            return "Soubor s podpisem " + detail + " je příliš velký k odeslání (víc než " +
                   megabytes(kMaxSignatureBytes) + "). " + kNothingSent;
        case PlanRefusal::StaleSignature:
            return "Soubor " + detail + " se od podpisu změnil. Podepište ho znovu.";
        case PlanRefusal::AnswerCannotBeKept:
            return "Odpověď EET brány by nešlo uložit vedle podání: " + detail + " (" +
                   systemReason(problem.error) + "). " + kNothingSent;
        case PlanRefusal::PortalAnswer:
            return "Soubor " + detail + " je odpověď podatelny, ne podání. " + kNothingSent;
    }
    // NoEmail leaves the switch and ends here; the other listed kinds have returned.
    return "nevyplnili jste e-mail!";
}

std::string prepareRefusal(const PrepareOutcome& outcome, const std::string& xmlPath,
                           const ShownPath& shown) {
    if (outcome.kind == PrepareKind::Busy) return busy(shown(xmlPath), kNothingSent);
    // Each kind but Busy is taken to carry a problem. Calling this for a preparation that
    // succeeded would dereference an empty one.
    return planRefusal(*outcome.problem, shown);
}

std::string earlierFilingFacts(const EarlierFilingFound& earlier) {
    return earlier.handOver ? "ID předání " + earlier.number
                            : "číslo " + earlier.number + ", " + earlier.date;
}

std::string earlierFilingQuestion(const EarlierFilingFound& earlier, const ShownPath& shown) {
    // A hand-over is a filing as much as a receipt: asked the same way.
    std::string question =
        "Toto podání už bylo podáno (" + earlierFilingFacts(earlier) + "). Opravdu ho podat znovu?";
    // A proven filing needs only the question. Otherwise the user also learns why the stored
    // receipt is weak and where to check, before deciding on a second filing.
    if (earlier.proven) return question;
    return question + "\n\nPotvrzení v souboru " + shown(earlier.path) +
           " ale podání neprokazuje: jeho pečeť nesouhlasí s obsahem nebo ho nezapečetilo " +
           std::string(portal::kFacilityName) +
           ". Zda bylo podáno, ověřte tlačítkem Zjistit stav, v systému EPO nebo v datové "
           "schránce.";
}

std::string filedEarlier(const EarlierFilingFound& earlier, const ShownPath& shown) {
    // A hand-over is settled before `proven` is looked at, because the sentences about a receipt's
    // seal would not fit it.
    if (earlier.handOver)
        return "už dříve předáno ke zpracování (" + earlierFilingFacts(earlier) +
               ", odpověď v souboru " + shown(earlier.path) + "), znovu neodesláno.";
    if (!earlier.proven)
        return "podle potvrzení v souboru " + shown(earlier.path) + " už dříve podáno (" +
               earlierFilingFacts(earlier) +
               "), znovu neodesláno; pečeť potvrzení ale nesouhlasí s obsahem nebo ho "
               "nezapečetilo " +
               std::string(portal::kFacilityName) + ". " + kNotFiledUnlessChecked;
    return "už dříve podáno (" + earlierFilingFacts(earlier) + ", potvrzení v souboru " +
           shown(earlier.path) + "), znovu neodesláno.";
}

std::string notSentPortalNotThere(const std::string& failedAt, const ShownPath& shown) {
    return "neodesláno: EET brána nebyla k zastižení nebo neodpověděla, když se odesílalo " +
           shown(failedAt) + ", a dávka se tím zastavila. Podání odešlete znovu, až bude " +
           "brána dostupná.";
}

// Puts the one-letter type into words. An unknown letter is shown as it came, and an empty one
// gets a phrase of its own, so no finding loses its label.
std::string findingType(const std::string& type) {
    if (type == "I") return "informace";
    if (type == "S") return "chyba struktury";
    if (type == "K") return "kritická chyba";
    if (type == "N") return "závažná propustná chyba";
    if (type == "P") return "propustná chyba";
    if (type == "E") return "výjimka serveru";
    return type.empty() ? "zjištění bez typu" : "zjištění typu " + type;
}

// Parts that are empty are skipped together with their label: type "N", code "12" and row "4" give
// "závažná propustná chyba 12, řádek 4". A finding without text consists of that line alone, with
// no empty line before it.
std::string findingMessage(const Finding& f) {
    std::string where = findingType(f.type);
    if (!f.code.empty()) where += " " + f.code;
    if (!f.section.empty()) where += ", oddíl " + f.section;
    if (!f.item.empty()) where += ", položka " + f.item;
    if (!f.row.empty()) where += ", řádek " + f.row;
    return f.text.empty() ? where : f.text + "\n" + where;
}

// The limit is passed on only to explain a missing answer. An ErrorList gets just its closing
// sentence, so the findings must be shown separately beforehand.
std::string outcomeText(const SendOutcome& o, size_t maxAnswerBytes, const ShownPath& shown) {
    switch (o.kind) {
        case SendOutcomeKind::Cancelled: {
            std::string text = "Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo.";
            // The warning depends on requestSent: if the request never left, or was a dry run,
            // there is no filing to look for and sending again does no harm. The NoConnection case
            // follows the same rule.
            if (o.transfer.requestSent && !o.dryRun) text += std::string("\n\n") + kCheckFirst;
            return text;
        }
        case SendOutcomeKind::NoConnection: {
            std::string text = noConnection(o.transfer, maxAnswerBytes);
            if (o.transfer.requestSent && !o.dryRun) text += std::string("\n\n") + kCheckFirst;
            return text;
        }
        case SendOutcomeKind::Filed:
        case SendOutcomeKind::ReceiptUnverifiable:
        case SendOutcomeKind::ReceiptNotSaved:
        case SendOutcomeKind::TestFacility:
        case SendOutcomeKind::DryRunReceipt:
            return receiptText(o, shown);
        case SendOutcomeKind::ErrorList:
            return errorListClosing(o);
        case SendOutcomeKind::Offline:
            return offlineText(o, shown);
        case SendOutcomeKind::UnexpectedAnswer:
            break;
    }
    return statusText(o.transfer.httpStatus, o.dryRun);
}

std::string outcomeAfterword(const SendOutcome& o, const ShownPath& shown) {
    // Only a hand-over needs this: the other kinds that report a failed save do so in their main
    // message.
    if (o.kind == SendOutcomeKind::Offline && !o.kept.ok) return savedFailure(o, shown);
    return {};
}

std::string noConnection(const TransferResult& transfer, size_t maxAnswerBytes) {
    return std::string(kNoConnection) + "\n" + reasonText(transfer, maxAnswerBytes);
}

std::string sealer(const Receipt& r) {
    return r.sealedBy.empty() ? "neznámé" : r.sealedBy;
}

std::string sealedByLine(const Receipt& r) {
    return "zapečetil " + sealer(r) +
           (r.chainTrusted ? ", ověřeno ke kořenové autoritě"
                           : ", cesta ke kořenové autoritě neověřena");
}

std::string sealNote(const Receipt& r) {
    return "Potvrzení zapečetil: " + sealer(r) + "\n" + chainNote(r);
}

// Joins lines with single spaces: "A:\n\nB" becomes "A: B". Line breaks at the start or end leave
// no space behind.
std::string oneLine(const std::string& text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        if (c == '\n') {
            blank = true;
            continue;
        }
        // The space is added only once another character follows, so trailing breaks add nothing.
        // The check of the last character avoids a double space where the line already ended in
        // one.
        if (blank && !line.empty() && line.back() != ' ') line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

}  // namespace texts
