/*
 * Builds, but does not send, the request that asks the portal about a filing. The address is the
 * submission address with its last path segment exchanged, and the number and password travel
 * form-encoded in the body, not in the URL.
 */
#include "submit/FilingQuery.h"

#include "submit/Portal.h"

std::string questionUrl(const std::string& submitUrl, FilingQuestion question) {
    const char* segment =
        question == FilingQuestion::State ? portal::kStateSegment : portal::kHandOverSegment;
    // The path starts at the first "/" after the scheme's "//".
    const size_t scheme = submitUrl.find("://");
    const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t path = submitUrl.find('/', authority);
    if (path == std::string::npos) return submitUrl + "/" + segment;
    return submitUrl.substr(0, submitUrl.find_last_of('/') + 1) + segment;
}

std::string formValue(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte above 0x7F could otherwise be negative and index outside hex.
    for (const unsigned char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain)
            out += static_cast<char>(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

TransferRequest filingQuestion(const endpoint::Target& target, FilingQuestion question,
                               const std::string& number, const std::string& password) {
    TransferRequest request;
    request.url = questionUrl(target.url, question);
    request.caBundle = target.caBundle;
    request.proxy = target.proxy;
    request.limits = target.limits;
    // Only the values are encoded: an "&" in the password becomes "%26" and cannot start another
    // field.
    request.body = inMemoryBody(std::string(portal::kQueryNumber) + "=" + formValue(number) + "&" +
                                    portal::kQueryPassword + "=" + formValue(password),
                                portal::kFormContentType);
    return request;
}
