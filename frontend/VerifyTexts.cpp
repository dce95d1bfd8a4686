/*
 * Words the result of verifying a signature file as Czech text. verifyText picks the sentence by
 * the result's kind; the four kinds with a valid seal share the clause built by signedBy, which
 * takes its time from signingTimeText. The remaining kinds say why the file could not be read or
 * why the signature does not hold or cannot be checked. Nothing is verified here, the fields are
 * taken as given.
 */
#include "frontend/VerifyTexts.h"

#include <cerrno>
#include <ctime>

#include "cert/CertTimes.h"
#include "frontend/SystemReason.h"
#include "sign/BasePath.h"

namespace texts {

namespace {

// "podepsal Jana Účetní, 15. 12. 2026 10:31:02 UTC (certifikát vydal …)"
std::string signedBy(const SignatureVerification& v) {
    // An absent signer is named as unknown, while an absent time or issuer is left out. With all
    // three missing the clause is just "podepsal neznámý".
    std::string text = "podepsal " + (v.signer.empty() ? std::string("neznámý") : v.signer);
    if (v.hasSigningTime) text += " " + signingTimeText(v.signingTime);
    if (!v.issuer.empty()) text += " (certifikát vydal " + v.issuer + ")";
    return text;
}

}  // namespace

std::string signingTimeText(std::int64_t seconds) {
    return utcText(seconds, "%d. %m. %Y %H:%M:%S UTC");
}

std::string verifyText(const SignatureVerification& v, const ShownPath& shown) {
    // Needed only for NoContentFile, which names the .xml and .zip that would have been compared.
    const std::string base = basePath(v.signaturePath);
    switch (v.kind) {
        case VerifyKind::Verified:
            return "podpis platí, " + signedBy(v) + "; podepsaný obsah se shoduje se " +
                   (v.archive ? "archivem " : "souborem ") + shown(v.content) +
                   ". Pečeť je ověřena proti certifikátu, který podpis nese (cesta ke kořenové "
                   "autoritě se neověřuje).";
        case VerifyKind::ContentDiffers:
            return "podpis platí, " + signedBy(v) + ", ale soubor " + shown(v.content) +
                   " se od podpisu změnil. Podepište ho znovu.";
        case VerifyKind::ArchiveStale:
            return "podpis platí, " + signedBy(v) + ", a podepisuje archiv " + shown(v.content) +
                   ", ale soubor " + shown(v.submission) +
                   " už není ten, který archiv obsahuje. Podepište ho znovu.";
        case VerifyKind::NoContentFile:
            return "podpis platí, " + signedBy(v) + ", ale vedle něj není podání " +
                   shown(base + ".xml") + " ani archiv " + shown(base + ".zip") +
                   ", se kterým by se dal porovnat.";
        case VerifyKind::Unreadable:
            // Asked before v.error, whose text is not used when the path is no regular file.
            if (v.notAFile)
                return "soubor nelze přečíst: není to běžný soubor (je to složka, roura nebo "
                       "zařízení).";
            return "soubor nelze přečíst: " + systemReason(v.error) + ".";
        case VerifyKind::NotASignature:
            return "soubor není podpis s vloženým obsahem (podepsaná zpráva PKCS#7).";
        case VerifyKind::NoSignerCertificate:
            return "v podpisu chybí certifikát toho, kdo podepsal; podpis nelze ověřit.";
        case VerifyKind::SealBroken:
            return "podpis neplatí: nesouhlasí s podepsaným obsahem, podpis nebo obsah byl "
                   "pozměněn.";
    }
    // The switch has no default, so compiler warnings can point out a kind added without a
    // sentence; such a value would end here with an empty text.
    return {};
}

}  // namespace texts
