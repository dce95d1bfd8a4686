#include "submit/Sending.h"

#include <cstring>

#include <wx/filename.h>

#include "app/Files.h"
#include "app/SharedState.h"
#include "app/Text.h"
#include "sign/BasePath.h"
#include "submit/Answer.h"
#include "submit/AnswerScan.h"
#include "submit/EmailEncoding.h"
#include "submit/KeptFile.h"
#include "submit/Portal.h"
#include "submit/SignedContent.h"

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
    return wxString::FromUTF8(s.data(), s.size());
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
        case FailureReason::None:
        case FailureReason::Other:
            break;
    }
    return u8("Důvod: ") + fromBytes(r.error);
}

wxString keptAsideNote(const KeptFile& kept) {
    if (kept.asidePath.empty()) return {};
    return u8("\n\nDřívější soubor je zachován jako ") +
           wxString(kept.asidePath.c_str(), *wxConvFileName) + ".";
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

// The earlier receipt's number, for the name it is kept under.
std::string earlierNumber(const std::string& path) {
    const CappedRead file = readFileUpTo(path, portal::kMaxAnswerBytes);
    if (file.status != CappedReadStatus::Ok) return "puvodni";
    const auto r = readReceiptUnchained(std::string(file.data.begin(), file.data.end()));
    return r && !r->number.empty() ? r->number : "puvodni";
}

std::vector<Notice> concludeReceipt(const Answer& a, const std::string& body,
                                    const SendPlan& plan) {
    const Receipt& r = a.receipt;
    const std::string base = fileSystemPath(plan.basePath);
    const wxString sealer = r.sealedBy.empty() ? u8("neznámé") : fromBytes(r.sealedBy);
    if (r.testFacility) {
        if (plan.dryRun)
            return {message(u8("Podatelna podání zkontrolovala a vrátila zkušební potvrzení "
                               "(zapečetil ") +
                            sealer + u8("). Nic nebylo podáno."))};
        return {message(u8("EET brána vrátila potvrzení zapečetěné testovacím zařízením (") +
                        sealer +
                        u8("), které nemůže učinit platné podání. Nic nebylo podáno, potvrzení "
                           "o odeslání nevzniklo."))};
    }
    if (plan.dryRun) {
        // Not asked for, but it may prove a filing: kept under its own name.
        const std::string number = r.number.empty() ? "zkouska" : r.number;
        const std::string target = base + "-potvrzeni-" + fileNamePart(number) + ".p7s";
        const KeptFile kept = keepReplacing(
            target, body, base + "-potvrzeni-" + fileNamePart(number), ".p7s", "dalsi");
        const wxString path(target.c_str(), *wxConvFileName);
        if (!kept.ok) return {message(savedFailure(path, kept))};
        return {message(u8("Na zkušební odeslání vrátila EET brána potvrzení, které nezapečetilo "
                           "testovací zařízení (zapečetil ") +
                        sealer + u8(", číslo ") + fromBytes(r.number) + ", " + fromBytes(r.date) +
                        u8("). Program ho za podání nepovažuje a uložil ho do souboru ") + path +
                        u8(". Ověřte v systému EPO nebo v datové schránce, zda podání nebylo "
                           "přesto podáno.") +
                        keptAsideNote(kept))};
    }
    const std::string target = fileSystemPath(plan.confirmationPath);
    const KeptFile kept =
        keepReplacing(target, body, base + "-potvrzeni", ".p7s", earlierNumber(target));
    if (!kept.ok) {
        // Then the message is the only record left: it names the filing.
        wxString text = savedFailure(plan.confirmationPath, kept);
        if (r.hasFiling)
            text += u8("\n\nČíslo podání: ") + fromBytes(r.number) + u8("\nDatum podání: ") +
                    fromBytes(r.date) + u8("\nHeslo: ") + fromBytes(r.password);
        return {message(text)};
    }
    if (!r.signatureValid || !r.hasFiling)
        return {message(u8("EET brána vrátila potvrzení, které nelze ověřit (") +
                        (r.signatureValid ? u8("chybí v něm číslo, datum nebo heslo podání")
                                          : u8("jeho pečeť nesouhlasí s obsahem")) +
                        u8("). Soubor je uložen jako ") + plan.confirmationPath + ". " +
                        u8(kNotFiledUnlessChecked) + keptAsideNote(kept))};
    return {message(u8("Odesláno. Soubor s potvrzením o odeslání: ") + plan.confirmationPath +
                    "\n\n" + u8("Doporučujeme soubor s potvrzením načíst v systému EPO.") +
                    u8("\n\nČíslo podání: ") + fromBytes(r.number) + u8("\nDatum podání: ") +
                    fromBytes(r.date) + u8("\nPotvrzení zapečetil: ") + sealer + "\n" +
                    chainNote(r) + keptAsideNote(kept))};
}

wxString errorListClosing(const std::vector<Finding>& findings, bool dryRun) {
    if (isCleanTestCheck(findings))
        return dryRun ? u8("Podatelna podání zkontrolovala a nenašla chybu. Nic nebylo podáno.")
                      : u8("EET brána odpověděla v testovacím režimu. Nic nebylo podáno, "
                           "potvrzení o odeslání nevzniklo.");
    const bool stops = anyStops(findings);
    if (dryRun)
        return stops ? u8("Podatelna v podání našla chyby, které by podání zastavily (viz "
                          "předchozí zprávy). Nic nebylo podáno.")
                     : u8("Podatelna v podání našla jen upozornění, podání by nezastavila (viz "
                          "předchozí zprávy). Nic nebylo podáno.");
    if (stops)
        return u8(
            "EET brána podání zastavila kvůli chybám (viz předchozí zprávy). Podání nebylo "
            "přijato, potvrzení o odeslání nevzniklo.");
    return u8("EET brána podání nezastavila, hlásí jen upozornění (viz předchozí zprávy), "
              "potvrzení o přijetí ale nevrátila. ") +
           u8(kNotFiledUnlessChecked);
}

std::vector<Notice> concludeOffline(const Answer& a, const std::string& body,
                                    const SendPlan& plan) {
    const std::string base = fileSystemPath(plan.basePath);
    const std::string target = base + "-predani.xml";
    const wxString path = plan.basePath + "-predani.xml";
    // An earlier acknowledgement is kept under its own ID_predani.
    std::string earlierId = "puvodni";
    {
        const CappedRead file = readFileUpTo(target, portal::kMaxAnswerBytes);
        if (file.status == CappedReadStatus::Ok) {
            const Answer earlier = readAnswer(std::string(file.data.begin(), file.data.end()));
            if (earlier.kind == AnswerKind::Offline) earlierId = earlier.offlineId;
        }
    }
    const KeptFile kept = keepReplacing(target, body, base + "-predani", ".xml", earlierId);
    const wxString text =
        u8("EET brána velké podání převzala ke zpracování později.\nID předání: ") +
        fromBytes(a.offlineId) + u8("\nHeslo: ") + fromBytes(a.offlinePassword) +
        u8("\n\nPotvrzení o podání zatím nevzniklo, přijde později; vyzvedněte ho v systému EPO "
           "(s ID předání a heslem).");
    if (!kept.ok) return {message(text), message(savedFailure(path, kept))};
    return {
        message(text + u8("\nOdpověď je uložena v souboru ") + path + "." + keptAsideNote(kept))};
}
}  // namespace

std::optional<Notice> preconditionNotice(const SharedState& state) {
    if (state.certLoaded == 1 && state.xmlLoaded == 1 && state.xmlSigned == 1) return std::nullopt;
    return message(
        u8("Před odesláním je třeba načíst certifikát, podepisovaný soubor a soubor podepsat!"));
}

std::optional<Notice> planSending(const SendChoice& choice, const endpoint::Target& target,
                                  SendPlan& plan) {
    if (choice.email.empty()) return message(u8("nevyplnili jste e-mail!"));
    wxString offending;
    const auto encoded = encodeEmail(choice.email, &offending);
    if (!encoded)
        return message(u8("E-mail obsahuje znak „") + offending +
                       u8("“, který nelze odeslat. Opravte prosím e-mail."));

    const wxString signature = signaturePath(choice.xmlPath);
    CappedRead signatureFile = readFileUpTo(fileSystemPath(signature), kMaxSignatureBytes);
    std::vector<unsigned char> body = std::move(signatureFile.data);
    switch (signatureFile.status) {
        case CappedReadStatus::Ok:
            if (!body.empty()) break;
            [[fallthrough]];
        case CappedReadStatus::CannotOpen:
        case CappedReadStatus::ReadFailed:
            return message(u8("Soubor s podpisem ") + signature +
                           u8(" nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor "
                              "podepište."));
        case CappedReadStatus::TooLarge:
            return message(u8("Soubor s podpisem ") + signature +
                           u8(" je příliš velký k odeslání (víc než ") +
                           megabytes(kMaxSignatureBytes) + u8("). Nic nebylo odesláno."));
    }

    // The signature must be the one of the file as it is now.
    const wxString signedFile =
        choice.controlStatement ? archivePath(choice.xmlPath) : choice.xmlPath;
    const wxString stale =
        u8("Soubor ") + signedFile + u8(" se od podpisu změnil. Podepište ho znovu.");
    const CappedRead signedNow = readFileUpTo(fileSystemPath(signedFile), kMaxSignatureBytes);
    if (signedNow.status != CappedReadStatus::Ok) return message(stale);
    const std::vector<unsigned char>& current = signedNow.data;
    const auto content = embeddedContent(body.data(), body.size());
    if (!content || content->size() != current.size() ||
        std::memcmp(current.data(), content->data(), current.size()) != 0)
        return message(stale);

    plan.request.url = target.url + "?" + portal::kEmailParam + "=" + *encoded;
    if (choice.dryRun)
        plan.request.url += std::string("&") + portal::kTestParam + "=" + portal::kTestOn;
    plan.request.caBundle = target.caBundle;
    plan.request.limits = target.limits;
    plan.request.body = std::move(body);
    plan.dryRun = choice.dryRun;
    plan.receiptRoots = target.receiptRoots;
    wxFileName confirmation(confirmationPath(choice.xmlPath));
    confirmation.MakeAbsolute();
    plan.confirmationPath = confirmation.GetFullPath();
    plan.basePath = plan.confirmationPath.Left(plan.confirmationPath.length() -
                                               wxString("-potvrzeni.p7s").length());
    return std::nullopt;
}

std::optional<Notice> earlierFilingQuestion(const SendPlan& plan) {
    if (plan.dryRun) return std::nullopt;
    const CappedRead file =
        readFileUpTo(fileSystemPath(plan.confirmationPath), portal::kMaxAnswerBytes);
    if (file.status != CappedReadStatus::Ok) return std::nullopt;
    const auto r = readReceiptUnchained(std::string(file.data.begin(), file.data.end()));
    if (!r || r->testFacility || r->number.empty()) return std::nullopt;
    return message(u8("Toto podání už bylo podáno (číslo ") + fromBytes(r->number) + ", " +
                   fromBytes(r->date) + u8("). Opravdu ho podat znovu?"));
}

std::vector<Notice> concludeSending(const TransferResult& result, const SendPlan& plan) {
    switch (result.status) {
        case TransferStatus::Answered:
            break;
        case TransferStatus::Cancelled: {
            wxString text = u8("Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo.");
            if (result.requestSent && !plan.dryRun) text += u8("\n\n") + u8(kCheckFirst);
            return {message(text)};
        }
        case TransferStatus::Running:
        case TransferStatus::TimedOut:
        case TransferStatus::Failed: {
            wxString text =
                u8(kNoConnection) + "\n" + reasonText(result, plan.request.limits.maxAnswerBytes);
            if (result.requestSent && !plan.dryRun) text += u8("\n\n") + u8(kCheckFirst);
            return {message(text)};
        }
    }

    const Answer answer = readAnswer(result.body, plan.receiptRoots);
    if (answer.kind == AnswerKind::Receipt) return concludeReceipt(answer, result.body, plan);

    // What the portal says in words is shown as it stands, whatever the answer is.
    std::vector<Notice> notices;
    for (const wxString& text : gatewayMessages(result.body))
        notices.push_back({text, u8(kGatewayCaption)});
    switch (answer.kind) {
        case AnswerKind::ErrorList:
            notices.push_back(message(errorListClosing(answer.findings, plan.dryRun)));
            break;
        case AnswerKind::Offline:
            for (Notice& n : concludeOffline(answer, result.body, plan)) notices.push_back(n);
            break;
        case AnswerKind::Receipt:
        case AnswerKind::Other:
            notices.push_back(message(statusNotice(result.httpStatus)));
            break;
    }
    return notices;
}
