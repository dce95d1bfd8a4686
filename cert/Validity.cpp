#include "cert/Validity.h"

#include "common/Ossl.h"

namespace {
// At most n characters from pos; a short (damaged) time yields less.
std::string cut(const std::string& s, size_t pos, size_t n) {
    return pos < s.size() ? s.substr(pos, n) : std::string();
}

std::string printedTime(const ASN1_TIME* t) {
    ossl::BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // A time it cannot print leaves its own complaint in the BIO.
    if (ASN1_TIME_print(bio.get(), t) != 1) return {};
    char buffer[8192];
    const int n = BIO_read(bio.get(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}
}  // namespace

std::string yearFromPrintedTime(const std::string& printed) {
    const size_t colon = printed.rfind(':');
    std::string rest = colon == std::string::npos ? printed : printed.substr(colon + 1);
    const size_t blank = rest.find(' ');
    rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    return rest.substr(0, rest.find(' '));
}

std::string expiryDateText(const ASN1_TIME* notAfter) {
    if (!notAfter) return {};
    const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(notAfter));
    const std::string stored(data ? data : "", static_cast<size_t>(ASN1_STRING_length(notAfter)));
    // YYMMDD... for a UTCTime, YYYYMMDD... for a GeneralizedTime. Taking the
    // stored characters keeps the UTC date whatever the local time zone.
    const bool utc = ASN1_STRING_type(notAfter) == V_ASN1_UTCTIME;
    const std::string day = cut(stored, utc ? 4 : 6, 2);
    const std::string month = cut(stored, utc ? 2 : 4, 2);
    return day + ". " + month + ". " + yearFromPrintedTime(printedTime(notAfter));
}

std::string ownerName(const X509* cert) {
    if (!cert) return {};
    const X509_NAME* subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    if (!value) return {};
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, value);
    ossl::OsslBytesPtr owned(utf8);
    if (len < 0 || !utf8) return {};
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(len));
}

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
    v.owner = ownerName(cert);
    return v;
}
