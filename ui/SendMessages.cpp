#include "ui/SendMessages.h"

#include <cstring>

#include "frontend/PortalOption.h"
#include "frontend/SignTexts.h"
#include "ui/SharedState.h"
#include "ui/Text.h"
#include "ui/WxText.h"

namespace {
const char kMessage[] = "Message";
const char kGatewayCaption[] = "Zpráva z EET brány";
const char kNoConnection[] = "Spojení s EET bránou se nezdařilo.";
const char kCheckFirst[] =
    "Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, ověřte v systému EPO nebo v "
    "datové schránce, zda bylo podáno.";
const char kNotFiledUnlessChecked[] =
    "Podání nepovažujte za podané, dokud ho neověříte v systému EPO nebo v datové schránce.";

Notice message(const wxString& text) {
    return {text, kMessage};
}

wxString fromBytes(const std::string& s) {
    return fromUtf8(s);
}

wxString megabytes(size_t bytes) {
    return wxString::Format("%zu MB", bytes / (1024 * 1024));
}

wxString statusNotice(long status) {
    const wxString code = wxString::Format("%ld", status);
    if (status >= 400 && status < 500)
        return u8("EET brána podání odmítla (HTTP ") + code +
               u8("). Podání nebylo přijato, potvrzení o odeslání nevzniklo.");
    if (status >= 500 && status < 600)
        return u8("EET brána hlásí chybu serveru (HTTP ") + code +
               u8("). Podání nebylo přijato, potvrzení o odeslání nevzniklo.");
    if (status >= 200 && status < 300)
        return u8("EET brána odpověděla něčím, co není potvrzení o podání (HTTP ") + code +
               u8("). Potvrzení o odeslání nevzniklo. ") + u8(kNotFiledUnlessChecked);
    return u8("EET brána odpověděla neočekávaně (HTTP ") + code +
           u8("). Potvrzení o odeslání nevzniklo.");
}

wxString reasonText(const TransferResult& r, size_t maxAnswer) {
    switch (r.reason) {
        case FailureReason::Untrusted:
            return u8(
                "Certifikát EET brány není důvěryhodný (ověření zabezpečeného spojení "
                "selhalo).");
        case FailureReason::HostNotFound:
            return u8("Adresu EET brány se nepodařilo najít (název serveru je neznámý).");
        case FailureReason::Refused:
            return u8("EET brána spojení odmítla.");
        case FailureReason::TimedOut:
            return u8("EET brána neodpověděla včas.");
        case FailureReason::TooLarge:
            return u8("Odpověď EET brány byla příliš velká (víc než ") + megabytes(maxAnswer) +
                   u8("), nebyla uložena.");
        case FailureReason::Broken:
            return u8("Spojení se během přenosu přerušilo.");
        case FailureReason::Proxy:
            return u8("Proxy server ") + fromBytes(r.proxy) +
                   u8(" spojení s EET bránou nezprostředkoval") +
                   (r.proxyStatus ? wxString::Format(" (HTTP %ld)", r.proxyStatus) : wxString()) +
                   u8(". K EET bráně nic neodešlo. Proxy určují proměnné prostředí https_proxy "
                      "a no_proxy.");
        case FailureReason::BodyChanged:
            return u8(
                "Soubor s podpisem se během odesílání změnil nebo ho nelze přečíst, "
                "odesílání bylo přerušeno.");
        case FailureReason::None:
        case FailureReason::Other:
            break;
    }
    return u8("Důvod: ") + fromBytes(r.error);
}

wxString keptAsideNote(const KeptFile& kept) {
    if (kept.asidePath.empty()) return {};
    return u8("\n\nDřívější soubor je zachován jako ") + fromFileSystem(kept.asidePath) + ".";
}

wxString fallbackNote(const SendOutcome& o) {
    if (!o.inFallbackFolder) return {};
    return u8("\n\nOdpověď EET brány nešlo uložit vedle podání jako ") +
           fromFileSystem(o.besidePath) + " (" + fromBytes(std::strerror(o.besideError)) +
           u8("), proto je uložena v ") + fromFileSystem(o.savedPath) + ".";
}

wxString chainNote(const Receipt& r) {
    if (r.chainTrusted)
        return u8(
            "Certifikát pečeti byl ověřen až ke kořenové certifikační autoritě z úložiště "
            "systému.");
    return u8(
        "Pečeť odpovídá certifikátu, který potvrzení nese. Cesta k důvěryhodné kořenové "
        "autoritě ověřena nebyla: kořenové certifikáty českých kvalifikovaných autorit v "
        "úložišti systému obvykle nejsou.");
}

wxString savedFailure(const wxString& path, const KeptFile& kept) {
    return u8("Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit do souboru ") +
           path + ":\n" + fromBytes(kept.error);
}

std::vector<Notice> receiptNotices(const SendOutcome& o) {
    const Receipt& r = o.receipt;
    const wxString path = fromFileSystem(o.savedPath);
    const wxString sealer = r.sealedBy.empty() ? u8("neznámé") : fromBytes(r.sealedBy);
    switch (o.kind) {
        case SendOutcomeKind::TestFacility:
            if (o.dryRun)
                return {message(u8("Podatelna podání zkontrolovala a vrátila zkušební potvrzení "
                                   "(zapečetil ") +
                                sealer + u8("). Nic nebylo podáno."))};
            return {message(u8("EET brána vrátila potvrzení zapečetěné testovacím zařízením (") +
                            sealer +
                            u8("), které nemůže učinit platné podání. Nic nebylo podáno, "
                               "potvrzení o odeslání nevzniklo."))};
        case SendOutcomeKind::DryRunReceipt:
            if (!o.kept.ok) return {message(savedFailure(path, o.kept))};
            return {
                message(u8("Na zkušební odeslání vrátila EET brána potvrzení, které nezapečetilo "
                           "testovací zařízení (zapečetil ") +
                        sealer + u8(", číslo ") + fromBytes(r.number) + ", " + fromBytes(r.date) +
                        u8("). Program ho za podání nepovažuje a uložil ho do souboru ") + path +
                        u8(". Ověřte v systému EPO nebo v datové schránce, zda podání nebylo "
                           "přesto podáno.") +
                        keptAsideNote(o.kept) + fallbackNote(o))};
        case SendOutcomeKind::ReceiptNotSaved: {
            // Then the message is the only record left: it names the filing.
            wxString text = savedFailure(path, o.kept);
            if (r.hasFiling)
                text += u8("\n\nČíslo podání: ") + fromBytes(r.number) + u8("\nDatum podání: ") +
                        fromBytes(r.date) + u8("\nHeslo: ") + fromBytes(r.password);
            return {message(text)};
        }
        case SendOutcomeKind::ReceiptUnverifiable:
            return {message(u8("EET brána vrátila potvrzení, které nelze ověřit (") +
                            (r.signatureValid ? u8("chybí v něm číslo, datum nebo heslo podání")
                                              : u8("jeho pečeť nesouhlasí s obsahem")) +
                            u8("). Soubor je uložen jako ") + path + ". " +
                            u8(kNotFiledUnlessChecked) + keptAsideNote(o.kept) + fallbackNote(o))};
        default:
            break;
    }
    return {message(u8("Odesláno. Soubor s potvrzením o odeslání: ") + path + "\n\n" +
                    u8("Doporučujeme soubor s potvrzením načíst v systému EPO.") +
                    u8("\n\nČíslo podání: ") + fromBytes(r.number) + u8("\nDatum podání: ") +
                    fromBytes(r.date) + u8("\nPotvrzení zapečetil: ") + sealer + "\n" +
                    chainNote(r) + keptAsideNote(o.kept) + fallbackNote(o))};
}

wxString errorListClosing(const SendOutcome& o) {
    if (o.cleanTestCheck)
        return o.dryRun ? u8("Podatelna podání zkontrolovala a nenašla chybu. Nic nebylo podáno.")
                        : u8("EET brána odpověděla v testovacím režimu. Nic nebylo podáno, "
                             "potvrzení o odeslání nevzniklo.");
    if (o.dryRun)
        return o.stops ? u8("Podatelna v podání našla chyby, které by podání zastavily (viz "
                            "předchozí zprávy). Nic nebylo podáno.")
                       : u8("Podatelna v podání našla jen upozornění, podání by nezastavila "
                            "(viz předchozí zprávy). Nic nebylo podáno.");
    if (o.stops)
        return u8(
            "EET brána podání zastavila kvůli chybám (viz předchozí zprávy). Podání nebylo "
            "přijato, potvrzení o odeslání nevzniklo.");
    return u8("EET brána podání nezastavila, hlásí jen upozornění (viz předchozí zprávy), "
              "potvrzení o přijetí ale nevrátila. ") +
           u8(kNotFiledUnlessChecked);
}

std::vector<Notice> offlineNotices(const SendOutcome& o) {
    const wxString path = fromFileSystem(o.savedPath);
    const wxString text =
        u8("EET brána velké podání převzala ke zpracování později.\nID předání: ") +
        fromBytes(o.offlineId) + u8("\nHeslo: ") + fromBytes(o.offlinePassword) +
        u8("\n\nPotvrzení o podání zatím nevzniklo, přijde později; vyzvedněte ho v systému EPO "
           "(s ID předání a heslem).");
    if (!o.kept.ok) return {message(text), message(savedFailure(path, o.kept))};
    return {message(text + u8("\nOdpověď je uložena v souboru ") + path + "." +
                    keptAsideNote(o.kept) + fallbackNote(o))};
}
}  // namespace

std::optional<Notice> preconditionNotice(const SharedState& state) {
    if (state.certLoaded == 1 && state.xmlLoaded == 1 && state.xmlSigned == 1) return std::nullopt;
    return message(
        u8("Před odesláním je třeba načíst certifikát, podepisovaný soubor a soubor podepsat!"));
}

Notice planRefusalNotice(const PlanProblem& problem) {
    const wxString detail = problem.kind == PlanRefusal::EmailCharacter
                                ? fromUtf8(problem.detail)
                                : fromFileSystem(problem.detail);
    switch (problem.kind) {
        case PlanRefusal::NoEmail:
            break;
        case PlanRefusal::EmailCharacter:
            return message(u8("E-mail obsahuje znak „") + detail +
                           u8("“, který nelze odeslat. Opravte prosím e-mail."));
        case PlanRefusal::SignatureUnreadable:
            return message(u8("Soubor s podpisem ") + detail +
                           u8(" nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor "
                              "podepište."));
        case PlanRefusal::SignatureTooLarge:
            return message(u8("Soubor s podpisem ") + detail +
                           u8(" je příliš velký k odeslání (víc než ") +
                           megabytes(kMaxSignatureBytes) + u8("). Nic nebylo odesláno."));
        case PlanRefusal::StaleSignature:
            return message(u8("Soubor ") + detail +
                           u8(" se od podpisu změnil. Podepište ho znovu."));
        case PlanRefusal::AnswerCannotBeKept:
            return message(u8("Odpověď EET brány by nešlo uložit vedle podání: ") + detail + " (" +
                           fromBytes(std::strerror(problem.error)) + u8("). Nic nebylo odesláno."));
    }
    return message(u8("nevyplnili jste e-mail!"));
}

Notice prepareRefusalNotice(const PrepareOutcome& outcome, const std::string& xmlPath) {
    static const char kNothingSent[] = "Nic nebylo odesláno.";
    switch (outcome.kind) {
        case PrepareKind::Busy:
            return message(fromUtf8(texts::busy(shownInWindow(xmlPath), kNothingSent)));
        case PrepareKind::Refused:
        case PrepareKind::Ready:
            break;
    }
    return planRefusalNotice(*outcome.problem);
}

std::optional<Notice> trustFileNotice(const endpoint::Target& target) {
    if (const auto problem = trustFileProblem(target)) return message(fromUtf8(*problem));
    return std::nullopt;
}

Notice earlierFilingQuestion(const EarlierFilingFound& earlier) {
    // A hand-over is a filing as much as a receipt: asked the same way.
    const wxString which = earlier.handOver ? u8("ID předání ") + fromBytes(earlier.number)
                                            : u8("číslo ") + fromBytes(earlier.number) + ", " +
                                                  fromBytes(earlier.date);
    return message(u8("Toto podání už bylo podáno (") + which + u8("). Opravdu ho podat znovu?"));
}

std::vector<Notice> sendingNotices(const SendOutcome& o, const SendPlan& plan) {
    switch (o.kind) {
        case SendOutcomeKind::Cancelled: {
            wxString text = u8("Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo.");
            if (o.transfer.requestSent && !o.dryRun) text += u8("\n\n") + u8(kCheckFirst);
            return {message(text)};
        }
        case SendOutcomeKind::NoConnection: {
            wxString text = u8(kNoConnection) + "\n" +
                            reasonText(o.transfer, plan.request.limits.maxAnswerBytes);
            if (o.transfer.requestSent && !o.dryRun) text += u8("\n\n") + u8(kCheckFirst);
            return {message(text)};
        }
        case SendOutcomeKind::Filed:
        case SendOutcomeKind::ReceiptUnverifiable:
        case SendOutcomeKind::ReceiptNotSaved:
        case SendOutcomeKind::TestFacility:
        case SendOutcomeKind::DryRunReceipt:
            return receiptNotices(o);
        case SendOutcomeKind::ErrorList:
        case SendOutcomeKind::Offline:
        case SendOutcomeKind::UnexpectedAnswer:
            break;
    }
    // What the portal says in words is shown as it stands, whatever the answer is.
    std::vector<Notice> notices;
    for (const std::string& text : o.gatewayMessages)
        notices.push_back({fromUtf8(text), u8(kGatewayCaption)});
    if (o.kind == SendOutcomeKind::ErrorList) {
        notices.push_back(message(errorListClosing(o)));
    } else if (o.kind == SendOutcomeKind::Offline) {
        for (Notice& n : offlineNotices(o)) notices.push_back(n);
    } else {
        notices.push_back(message(statusNotice(o.transfer.httpStatus)));
    }
    return notices;
}

std::vector<Notice> sendingNotices(const TransferResult& result, const SendPlan& plan) {
    return sendingNotices(concludeSending(result, plan), plan);
}
