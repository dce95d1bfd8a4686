/*
 * Turns the result of checking a receipt file into one Czech sentence. Kinds that fail return from
 * the switch with their reason; only a valid receipt goes on to the closing lines, which give its
 * number, date and sealer.
 */
#include "frontend/ReceiptTexts.h"

#include "frontend/SendTexts.h"
#include "frontend/SystemReason.h"
#include "submit/Portal.h"

namespace texts {

std::string receiptCheckText(const ReceiptCheck& c) {
    // The receipt may be absent, so its sealer is taken only when there is one; otherwise the same
    // word stands in that sealer() gives for an empty name.
    const std::string sealedBy = c.receipt ? sealer(*c.receipt) : "neznámé";
    switch (c.kind) {
        case ReceiptCheckKind::Unreadable:
            if (c.notAFile)
                return "soubor nelze přečíst: není to běžný soubor (je to složka, roura nebo "
                       "zařízení)";
            if (c.tooLarge) return "soubor nelze přečíst: je větší než jakékoli potvrzení";
            return "soubor nelze přečíst: " + systemReason(c.error);
        case ReceiptCheckKind::NotAReceipt:
            return "soubor není potvrzení (podepsaná zpráva PKCS#7)";
        case ReceiptCheckKind::SealBroken:
            return "pečeť potvrzení nesouhlasí s obsahem";
        case ReceiptCheckKind::TestFacility:
            // The portal's test installation files nothing: this proves no filing.
            return "potvrzení zapečetilo testovací zařízení (" + sealedBy +
                   "), nejde o podání; nic nebylo podáno";
        case ReceiptCheckKind::Incomplete:
            return "v potvrzení chybí číslo, datum nebo heslo podání";
        case ReceiptCheckKind::ForeignSeal:
            return "potvrzení nezapečetilo " + std::string(portal::kFacilityName) + ", ale " +
                   sealedBy + "; nejde o potvrzení podání";
        case ReceiptCheckKind::Valid:
            break;
    }
    // Reached only for Valid, which must therefore come with a receipt: nothing tests the pointer
    // again here.
    const Receipt& r = *c.receipt;
    return "číslo podání " + r.number + ", datum podání " + r.date + ", potvrzení " +
           sealedByLine(r);
}

}  // namespace texts
