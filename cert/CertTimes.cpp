/*
 * Reads certificate times into UTC fields with readAsn1Time(), from which the seconds and the date
 * text are derived; utcText() goes the other way, from seconds to text.
 */
#include "cert/CertTimes.h"

#include <cstdio>

#include <openssl/err.h>

bool readAsn1Time(const ASN1_TIME* t, std::tm& out) {
    // A null time would read as the current one.
    out = std::tm{};
    if (!t || ASN1_TIME_to_tm(t, &out) != 1) {
        ERR_clear_error();
        return false;
    }
    return true;
}

std::int64_t asn1TimeToSeconds(const ASN1_TIME* t) {
    std::tm tm{};
    if (!readAsn1Time(t, tm)) return 0;
    // timegm() takes the fields as UTC, where mktime() would apply the local time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

std::string expiryDateText(const ASN1_TIME* t) {
    std::tm tm{};
    if (!readAsn1Time(t, tm)) return {};
    char text[48];
    // std::tm counts months from 0 and years from 1900, so 2 and 125 print as 03 and 2025.
    std::snprintf(text, sizeof text, "%02d. %02d. %d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900);
    return text;
}

std::string utcText(std::int64_t seconds, const char* format) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, n);
}
