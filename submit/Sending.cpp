#include "submit/Sending.h"

#include <wx/filename.h>

#include "app/AtomicFile.h"
#include "app/Files.h"
#include "app/SharedState.h"
#include "app/Text.h"
#include "sign/BasePath.h"
#include "submit/AnswerScan.h"
#include "submit/EmailEncoding.h"

namespace {
const char kMessage[] = "Message";
const char kGatewayCaption[] = "Zpráva z EET brány";

Notice message(const wxString& text) {
    return {text, kMessage};
}

wxString statusNotice(long status) {
    const wxString code = wxString::Format("%ld", status);
    if (status >= 400 && status < 500)
        return u8("EET brána podání odmítla (HTTP ") + code +
               u8("). Podání nebylo přijato, potvrzení o odeslání nevzniklo.");
    if (status >= 500 && status < 600)
        return u8("EET brána hlásí chybu serveru (HTTP ") + code +
               u8("). Podání nebylo přijato, potvrzení o odeslání nevzniklo.");
    return u8("EET brána odpověděla neočekávaně (HTTP ") + code +
           u8("). Potvrzení o odeslání nevzniklo.");
}
}  // namespace

std::optional<Notice> preconditionNotice(const SharedState& state) {
    if (state.certLoaded == 1 && state.xmlLoaded == 1 && state.xmlSigned == 1) return std::nullopt;
    return message(
        u8("Před odesláním je třeba načíst certifikát, podepisovaný soubor a soubor podepsat!"));
}

std::optional<Notice> planSending(const wxString& xmlPath, const wxString& email,
                                  const endpoint::Target& target, SendPlan& plan) {
    if (email.empty()) return message(u8("nevyplnili jste e-mail!"));
    wxString offending;
    const auto encoded = encodeEmail(email, &offending);
    if (!encoded)
        return message(u8("E-mail obsahuje znak „") + offending +
                       u8("“, který nelze odeslat. Opravte prosím e-mail."));

    const wxString signature = signaturePath(xmlPath);
    auto body = readWholeFile(fileSystemPath(signature));
    if (!body || body->empty())
        return message(u8("Soubor s podpisem ") + signature +
                       u8(" nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor podepište."));

    plan.request.url = target.url + "?email=" + *encoded;
    plan.request.caBundle = target.caBundle;
    plan.request.limits = target.limits;
    plan.request.body = std::move(*body);
    wxFileName confirmation(confirmationPath(xmlPath));
    confirmation.MakeAbsolute();
    plan.confirmationPath = confirmation.GetFullPath();
    return std::nullopt;
}

std::vector<Notice> concludeSending(const TransferResult& result,
                                    const wxString& confirmationPath) {
    switch (result.status) {
        case TransferStatus::Answered:
            break;
        case TransferStatus::Cancelled:
            return {message(u8("Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo."))};
        case TransferStatus::TimedOut:
            return {message(u8("Spojení s EET bránou se nezdařilo: EET brána neodpověděla včas."))};
        case TransferStatus::Running:
        case TransferStatus::Failed:
            return {message(u8("Spojení s EET bránou se nezdařilo."))};
    }

    std::vector<Notice> notices;
    for (const wxString& text : gatewayMessages(result.body))
        notices.push_back({text, u8(kGatewayCaption)});
    const bool gatewaySpoke = !notices.empty();

    // An error page is no confirmation, and an earlier confirmation must not
    // give way to it.
    if (result.httpStatus < 200 || result.httpStatus > 299) {
        if (!gatewaySpoke) notices.push_back(message(statusNotice(result.httpStatus)));
        return notices;
    }

    std::string error;
    if (!writeFileAtomically(fileSystemPath(confirmationPath), result.body.data(),
                             result.body.size(), &error)) {
        notices.push_back(message(
            u8("Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit do souboru ") +
            confirmationPath + ":\n" + wxString::FromUTF8(error)));
        return notices;
    }
    if (!gatewaySpoke)
        notices.push_back(message(u8("Odesláno. Soubor s potvrzením o odeslání: ") +
                                  confirmationPath + "\n\n" +
                                  u8("Doporučujeme soubor s potvrzením načíst v systému EPO.")));
    return notices;
}
