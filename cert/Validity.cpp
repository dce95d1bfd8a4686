/*
 * Compares a certificate's two time limits with the clock and derives what the dialog shows from
 * them. The day count and the end-soon flag are worked out only when neither limit rules signing
 * out.
 */
#include "cert/Validity.h"

#include "cert/CertNames.h"
#include "cert/CertTimes.h"

#include <ctime>

namespace {
constexpr std::int64_t kDaySeconds = 24 * 3600;
}  // namespace

CertValidity checkValidity(const X509* cert) {
    CertValidity v;
    if (!cert) {
        v.notYetValid = v.expired = true;
        return v;
    }
    const ASN1_TIME* notBefore = X509_get0_notBefore(cert);
    const ASN1_TIME* notAfter = X509_get0_notAfter(cert);
    // 0 means the time cannot be read; a time equal to the current second
    // counts as past.
    v.notYetValid = !notBefore || X509_cmp_current_time(notBefore) >= 0;
    v.expired = !notAfter || X509_cmp_current_time(notAfter) <= 0;
    v.expiryDate = expiryDateText(notAfter);
    if (v.maySign()) {
        const std::int64_t left = asn1TimeToSeconds(notAfter) - std::time(nullptr);
        // Rounds up: 1 second left gives (1 + 86399) / 86400 = 1, 86401 seconds give 2.
        v.daysLeft = static_cast<long>((left + kDaySeconds - 1) / kDaySeconds);
        v.endsSoon = left <= kEndsSoonDays * kDaySeconds;
    }
    v.owner = ownerName(cert);
    return v;
}
