#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "common/CryptoInit.h"
#include "filing/SendStep.h"
#include "frontend/PortalOption.h"
#include "frontend/SignTexts.h"

namespace cli {

namespace {

const char kCheckFirst[] =
    " Podání mohlo na podatelnu dorazit; než ho odešlete znovu, ověřte v systému EPO nebo v "
    "datové schránce, zda bylo podáno.";
const char kNotFiledUnlessChecked[] =
    " Podání nepovažujte za podané, dokud ho neověříte v systému EPO nebo v datové schránce.";
const char kNothingSent[] = "Nic nebylo odesláno.";

std::string reasonText(const TransferResult& r) {
    switch (r.reason) {
        case FailureReason::Untrusted:
            return "certifikát EET brány není důvěryhodný";
        case FailureReason::HostNotFound:
            return "adresu EET brány se nepodařilo najít";
        case FailureReason::Refused:
            return "EET brána spojení odmítla";
        case FailureReason::TimedOut:
            return "EET brána neodpověděla včas";
        case FailureReason::TooLarge:
            return "odpověď EET brány byla příliš velká, nebyla uložena";
        case FailureReason::Broken:
            return "spojení se během přenosu přerušilo";
        case FailureReason::Proxy:
            return "proxy server " + r.proxy + " spojení s EET bránou nezprostředkoval" +
                   (r.proxyStatus ? " (HTTP " + std::to_string(r.proxyStatus) + ")" : "") +
                   ", k EET bráně nic neodešlo; proxy určují proměnné prostředí https_proxy a "
                   "no_proxy";
        case FailureReason::BodyChanged:
            return "soubor s podpisem se během odesílání změnil nebo ho nelze přečíst, "
                   "odesílání bylo přerušeno";
        case FailureReason::None:
        case FailureReason::Other:
            break;
    }
    return r.error;
}

std::string asideNote(const KeptFile& kept) {
    return kept.asidePath.empty() ? ""
                                  : " Dřívější soubor je zachován jako " + kept.asidePath + ".";
}

std::string fallbackNote(const SendOutcome& o) {
    if (!o.inFallbackFolder) return "";
    return " Odpověď EET brány nešlo uložit vedle podání jako " + o.besidePath + " (" +
           std::strerror(o.besideError) + "), proto je uložena v " + o.savedPath + ".";
}

struct Line {
    std::string outcome;  // for scripts
    std::string text;     // for people
};

Line describe(const SendOutcome& o) {
    const Receipt& r = o.receipt;
    const std::string filing = "číslo " + r.number + ", datum " + r.date;
    switch (o.kind) {
        case SendOutcomeKind::Filed:
            return {"filed", "podáno, " + filing + ", potvrzení " + o.savedPath +
                                 asideNote(o.kept) + fallbackNote(o)};
        case SendOutcomeKind::Offline:
            return {"accepted-later",
                    "EET brána velké podání převzala ke zpracování později, ID předání " +
                        o.offlineId + ", heslo " + o.offlinePassword +
                        (o.kept.ok ? ", odpověď v souboru " + o.savedPath + asideNote(o.kept)
                                   : "; odpověď se nepodařilo uložit do souboru " + o.savedPath +
                                         ": " + o.kept.error) +
                        fallbackNote(o)};
        case SendOutcomeKind::ReceiptNotSaved:
            return {"receipt-not-saved",
                    "odesláno, ale potvrzení se nepodařilo uložit do souboru " + o.savedPath +
                        ": " + o.kept.error +
                        (r.hasFiling ? "; " + filing + ", heslo " + r.password : "")};
        case SendOutcomeKind::ReceiptUnverifiable:
            return {"receipt-unverifiable",
                    "EET brána vrátila potvrzení, které nelze ověřit; uloženo jako " + o.savedPath +
                        "." + kNotFiledUnlessChecked + asideNote(o.kept) + fallbackNote(o)};
        case SendOutcomeKind::TestFacility:
            return {o.dryRun ? "checked" : "test-facility",
                    o.dryRun ? "podatelna podání zkontrolovala a vrátila zkušební potvrzení, nic "
                               "nebylo podáno"
                             : "EET brána vrátila potvrzení testovacího zařízení, nic nebylo "
                               "podáno"};
        case SendOutcomeKind::DryRunReceipt:
            return {"dry-run-receipt",
                    "na zkušební odeslání vrátila EET brána skutečné potvrzení (" + filing + ")" +
                        (o.kept.ok ? ", uloženo do souboru " + o.savedPath
                                   : ", nepodařilo se ho uložit: " + o.kept.error) +
                        ". Ověřte v systému EPO nebo v datové schránce, zda podání nebylo přesto "
                        "podáno." +
                        fallbackNote(o)};
        case SendOutcomeKind::ErrorList:
            if (o.cleanTestCheck)
                return o.dryRun ? Line{"checked",
                                       "podatelna podání zkontrolovala a nenašla chybu, nic nebylo "
                                       "podáno"}
                                : Line{"test-mode",
                                       "EET brána odpověděla v testovacím režimu, nic nebylo "
                                       "podáno"};
            if (o.dryRun)
                return o.stops ? Line{"check-failed",
                                      "podatelna v podání našla chyby, které by podání zastavily; "
                                      "nic nebylo podáno"}
                               : Line{"checked-with-warnings",
                                      "podatelna v podání našla jen upozornění; nic nebylo podáno"};
            if (o.stops)
                return {"refused",
                        "EET brána podání zastavila kvůli chybám, podání nebylo přijato"};
            return {"warnings-only",
                    std::string("EET brána hlásí jen upozornění, potvrzení ale nevrátila.") +
                        kNotFiledUnlessChecked};
        case SendOutcomeKind::UnexpectedAnswer: {
            const long s = o.transfer.httpStatus;
            const std::string code = "HTTP " + std::to_string(s);
            if (s >= 400 && s < 500)
                return {"refused",
                        "EET brána podání odmítla (" + code + "), podání nebylo přijato"};
            if (s >= 500 && s < 600)
                return {"server-error",
                        "EET brána hlásí chybu serveru (" + code + "), podání nebylo přijato"};
            return {"unexpected-answer",
                    "EET brána odpověděla něčím, co není potvrzení o podání (" + code + ")." +
                        kNotFiledUnlessChecked};
        }
        case SendOutcomeKind::Cancelled:
        case SendOutcomeKind::NoConnection:
            break;
    }
    return {"no-connection", "spojení s EET bránou se nezdařilo: " + reasonText(o.transfer) + "." +
                                 (o.transfer.requestSent && !o.dryRun ? kCheckFirst : "")};
}

Line refusal(const PlanProblem& p) {
    switch (p.kind) {
        case PlanRefusal::NoEmail:
            return {"no-email", "nevyplnili jste e-mail"};
        case PlanRefusal::EmailCharacter:
            return {"bad-email", "e-mail obsahuje znak „" + p.detail + "“, který nelze odeslat"};
        case PlanRefusal::SignatureUnreadable:
            return {"not-signed", "soubor s podpisem " + p.detail +
                                      " nelze přečíst nebo je prázdný; podepište ho"};
        case PlanRefusal::SignatureTooLarge:
            return {"signature-too-large",
                    "soubor s podpisem " + p.detail + " je příliš velký k odeslání"};
        case PlanRefusal::StaleSignature:
            return {"stale-signature",
                    "soubor " + p.detail + " se od podpisu změnil; podepište ho znovu"};
        case PlanRefusal::AnswerCannotBeKept:
            return {"cannot-keep-answer", "odpověď EET brány by nešlo uložit vedle podání (" +
                                              p.detail + ": " + std::strerror(p.error) +
                                              "), nic nebylo odesláno"};
    }
    return {"not-signed", ""};
}

FileReport sendOne(const SendOptions& o, const std::string& xml) {
    FileReport report;
    report.file = xml;
    SendRequest request;
    request.xmlPath = xml;
    request.email = o.email;
    request.dryRun = o.dryRun;
    // The signature covers the archive when the archive is what was signed.
    request.eitherSigned = true;
    PrepareOutcome prepared = prepareSending(request, o.portal);
    report.verdict = prepared.verdict;
    switch (prepared.kind) {
        case PrepareKind::Busy:
            report.outcome = "busy";
            report.text = texts::busy(xml, kNothingSent);
            return report;
        case PrepareKind::Refused: {
            const Line line = refusal(*prepared.problem);
            report.outcome = line.outcome;
            report.text = line.text;
            return report;
        }
        case PrepareKind::Ready:
            break;
    }
    PreparedSending& sending = *prepared.prepared;
    if (needsConsentToFileAgain(sending) && !o.again) {
        const EarlierFilingFound& earlier = *sending.earlier;
        report.outcome = "already-filed";
        report.verdict = Verdict::InputProblem;
        report.text =
            (earlier.handOver
                 ? "už bylo předáno ke zpracování (ID předání " + earlier.number + ")"
                 : "už bylo podáno (číslo " + earlier.number + ", " + earlier.date + ")") +
            "; znovu se odešle jen s volbou --again";
        report.details.text("number", earlier.number);
        return report;
    }
    const SendOutcome outcome = sendPrepared(sending, [] { return true; });
    const Line line = describe(outcome);
    report.outcome = line.outcome;
    report.text = line.text;
    report.verdict = verdictOf(outcome);
    for (const std::string& m : outcome.gatewayMessages)
        report.before.push_back("Zpráva z EET brány: " + m);
    JsonLine& j = report.details;
    if (!outcome.receipt.number.empty()) j.text("number", outcome.receipt.number);
    if (!outcome.receipt.date.empty()) j.text("date", outcome.receipt.date);
    if (!outcome.savedPath.empty() && outcome.kept.ok) j.path("saved", outcome.savedPath);
    if (!outcome.kept.asidePath.empty()) j.path("kept_aside", outcome.kept.asidePath);
    if (!outcome.offlineId.empty()) j.text("handover_id", outcome.offlineId);
    if (outcome.transfer.httpStatus) j.number("http_status", outcome.transfer.httpStatus);
    if (!outcome.gatewayMessages.empty()) j.texts("messages", outcome.gatewayMessages);
    return report;
}

}  // namespace

int sendCommand(const SendOptions& o, Output& out) {
    if (!initCryptoLibrary()) {
        out.failure("crypto", "Kryptografickou knihovnu nelze spustit.");
        return out.exitCode();
    }
    // Checked before anything is sent, rather than blamed on the portal.
    if (const auto problem = trustFileProblem(o.portal)) {
        out.failure("ssl-cert-file", *problem);
        return out.exitCode();
    }
    Progress progress(o.files.size());
    for (size_t i = 0; i < o.files.size(); ++i) {
        progress.show(i, o.files[i]);
        const FileReport report = sendOne(o, o.files[i]);
        progress.clear();
        out.file(report);
    }
    out.summary();
    return out.exitCode();
}

}  // namespace cli
