#include <cstring>
#include <string>

#include "cli/Commands.h"
#include "common/CryptoInit.h"
#include "submit/ConnectionShare.h"
#include "submit/Sending.h"

namespace cli {

namespace {

const char kCheckFirst[] =
    " Podání mohlo na podatelnu dorazit; než ho odešlete znovu, ověřte v systému EPO nebo v "
    "datové schránce, zda bylo podáno.";
const char kNotFiledUnlessChecked[] =
    " Podání nepovažujte za podané, dokud ho neověříte v systému EPO nebo v datové schránce.";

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
    int exit = kDone;
};

Line describe(const SendOutcome& o) {
    const Receipt& r = o.receipt;
    const std::string filing = "číslo " + r.number + ", datum " + r.date;
    switch (o.kind) {
        case SendOutcomeKind::Filed:
            return {"filed",
                    "podáno, " + filing + ", potvrzení " + o.savedPath + asideNote(o.kept) +
                        fallbackNote(o),
                    kDone};
        case SendOutcomeKind::Offline:
            return {"accepted-later",
                    "EET brána velké podání převzala ke zpracování později, ID předání " +
                        o.offlineId + ", heslo " + o.offlinePassword +
                        (o.kept.ok ? ", odpověď v souboru " + o.savedPath + asideNote(o.kept)
                                   : "; odpověď se nepodařilo uložit do souboru " + o.savedPath +
                                         ": " + o.kept.error) +
                        fallbackNote(o),
                    kDone};
        case SendOutcomeKind::ReceiptNotSaved:
            return {"receipt-not-saved",
                    "odesláno, ale potvrzení se nepodařilo uložit do souboru " + o.savedPath +
                        ": " + o.kept.error +
                        (r.hasFiling ? "; " + filing + ", heslo " + r.password : ""),
                    kUnknown};
        case SendOutcomeKind::ReceiptUnverifiable:
            return {"receipt-unverifiable",
                    "EET brána vrátila potvrzení, které nelze ověřit; uloženo jako " + o.savedPath +
                        "." + kNotFiledUnlessChecked + asideNote(o.kept) + fallbackNote(o),
                    kUnknown};
        case SendOutcomeKind::TestFacility:
            return {o.dryRun ? "checked" : "test-facility",
                    o.dryRun ? "podatelna podání zkontrolovala a vrátila zkušební potvrzení, nic "
                               "nebylo podáno"
                             : "EET brána vrátila potvrzení testovacího zařízení, nic nebylo "
                               "podáno",
                    o.dryRun ? kDone : kRefused};
        case SendOutcomeKind::DryRunReceipt:
            return {"dry-run-receipt",
                    "na zkušební odeslání vrátila EET brána skutečné potvrzení (" + filing + ")" +
                        (o.kept.ok ? ", uloženo do souboru " + o.savedPath
                                   : ", nepodařilo se ho uložit: " + o.kept.error) +
                        ". Ověřte v systému EPO nebo v datové schránce, zda podání nebylo přesto "
                        "podáno." +
                        fallbackNote(o),
                    kUnknown};
        case SendOutcomeKind::ErrorList:
            if (o.cleanTestCheck)
                return o.dryRun ? Line{"checked",
                                       "podatelna podání zkontrolovala a nenašla chybu, nic nebylo "
                                       "podáno",
                                       kDone}
                                : Line{"test-mode",
                                       "EET brána odpověděla v testovacím režimu, nic nebylo "
                                       "podáno",
                                       kRefused};
            if (o.dryRun)
                return o.stops ? Line{"check-failed",
                                      "podatelna v podání našla chyby, které by podání zastavily; "
                                      "nic nebylo podáno",
                                      kRefused}
                               : Line{"checked-with-warnings",
                                      "podatelna v podání našla jen upozornění; nic nebylo podáno",
                                      kDone};
            if (o.stops)
                return {"refused", "EET brána podání zastavila kvůli chybám, podání nebylo přijato",
                        kRefused};
            return {"warnings-only",
                    std::string("EET brána hlásí jen upozornění, potvrzení ale nevrátila.") +
                        kNotFiledUnlessChecked,
                    kUnknown};
        case SendOutcomeKind::UnexpectedAnswer: {
            const long s = o.transfer.httpStatus;
            const std::string code = "HTTP " + std::to_string(s);
            if (s >= 400 && s < 500)
                return {"refused", "EET brána podání odmítla (" + code + "), podání nebylo přijato",
                        kRefused};
            if (s >= 500 && s < 600)
                return {"server-error",
                        "EET brána hlásí chybu serveru (" + code + "), podání nebylo přijato",
                        kUnknown};
            return {"unexpected-answer",
                    "EET brána odpověděla něčím, co není potvrzení o podání (" + code + ")." +
                        kNotFiledUnlessChecked,
                    kUnknown};
        }
        case SendOutcomeKind::Cancelled:
        case SendOutcomeKind::NoConnection:
            break;
    }
    return {"no-connection",
            "spojení s EET bránou se nezdařilo: " + reasonText(o.transfer) + "." +
                (o.transfer.requestSent && !o.dryRun ? kCheckFirst : ""),
            kUnknown};
}

Line refusal(const PlanProblem& p) {
    switch (p.kind) {
        case PlanRefusal::NoEmail:
            return {"no-email", "nevyplnili jste e-mail", kInputError};
        case PlanRefusal::EmailCharacter:
            return {"bad-email", "e-mail obsahuje znak „" + p.detail + "“, který nelze odeslat",
                    kInputError};
        case PlanRefusal::SignatureUnreadable:
            return {
                "not-signed",
                "soubor s podpisem " + p.detail + " nelze přečíst nebo je prázdný; podepište ho",
                kInputError};
        case PlanRefusal::SignatureTooLarge:
            return {"signature-too-large",
                    "soubor s podpisem " + p.detail + " je příliš velký k odeslání", kInputError};
        case PlanRefusal::StaleSignature:
            return {"stale-signature",
                    "soubor " + p.detail + " se od podpisu změnil; podepište ho znovu",
                    kInputError};
        case PlanRefusal::AnswerCannotBeKept:
            return {"cannot-keep-answer",
                    "odpověď EET brány by nešlo uložit vedle podání (" + p.detail + ": " +
                        std::strerror(p.error) + "), nic nebylo odesláno",
                    kInputError};
    }
    return {"not-signed", "", kInputError};
}

}  // namespace

int sendCommand(const SendOptions& o, Output& out) {
    if (!initCryptoLibrary()) {
        out.failure("crypto", "Kryptografickou knihovnu nelze spustit.");
        return kInputError;
    }
    // Every sending of the run goes over one kept-alive connection.
    const curlptr::SharePtr share = makeConnectionShare();
    int exit = kDone;
    Progress progress(o.files.size());
    for (size_t i = 0; i < o.files.size(); ++i) {
        const std::string& xml = o.files[i];
        progress.show(i, xml);
        SendChoice choice;
        choice.xmlPath = xml;
        choice.email = o.email;
        choice.dryRun = o.dryRun;
        // The signature covers the archive when the archive is what was signed.
        choice.eitherSigned = true;
        SendPlan plan;
        const auto problem = planSending(choice, o.portal, plan);
        Line line;
        SendOutcome outcome;
        bool sent = false;
        if (problem) {
            line = refusal(*problem);
        } else if (const auto earlier = earlierFiling(plan); earlier && !o.again) {
            line = {"already-filed",
                    "už bylo podáno (číslo " + earlier->number + ", " + earlier->date +
                        "); znovu se odešle jen s volbou --again",
                    kInputError};
        } else {
            plan.request.share = share.get();
            const TransferResult result = runTransfer(plan.request, [] { return true; });
            outcome = concludeSending(result, plan);
            line = describe(outcome);
            sent = true;
        }
        progress.clear();
        exit = worse(exit, line.exit);
        for (const std::string& m : outcome.gatewayMessages)
            out.line(xml + ": Zpráva z EET brány: " + m);
        out.line(xml + ": " + line.text);
        JsonLine j;
        j.text("command", "send").text("file", xml).text("outcome", line.outcome);
        if (sent) {
            if (!outcome.receipt.number.empty()) j.text("number", outcome.receipt.number);
            if (!outcome.receipt.date.empty()) j.text("date", outcome.receipt.date);
            if (!outcome.savedPath.empty() && outcome.kept.ok) j.text("saved", outcome.savedPath);
            if (!outcome.kept.asidePath.empty()) j.text("kept_aside", outcome.kept.asidePath);
            if (!outcome.offlineId.empty()) j.text("handover_id", outcome.offlineId);
            if (outcome.transfer.httpStatus) j.number("http_status", outcome.transfer.httpStatus);
            if (!outcome.gatewayMessages.empty()) j.texts("messages", outcome.gatewayMessages);
        }
        j.number("exit", line.exit).text("message", line.text);
        out.object(j);
    }
    return exit;
}

}  // namespace cli
