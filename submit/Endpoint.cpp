#include "submit/Endpoint.h"

#include <memory>

#include "common/FreeWith.h"
#include "submit/CurlLibrary.h"

namespace endpoint {
namespace {
void freeUrl(CURLU* u) {
    loadedCurl().url_cleanup(u);
}
using UrlPtr = std::unique_ptr<CURLU, FreeWith<CURLU, freeUrl>>;
void freeText(char* p) {
    loadedCurl().free(p);
}
using CurlText = std::unique_ptr<char, FreeWith<char, freeText>>;

// One part of a parsed URL; empty when it is absent.
std::string part(CURLU* u, CURLUPart which) {
    char* raw = nullptr;
    if (loadedCurl().url_get(u, which, &raw, 0) != CURLUE_OK) return {};
    CurlText owned(raw);
    return raw ? raw : "";
}
}  // namespace

Target production() {
    Target t;
    t.url = kDefaultUrl;
    return t;
}

UrlProblem checkUrl(const std::string& url, std::string* normalised) {
    const CurlLoad& curl = loadCurl();
    if (!curl.loaded) return UrlProblem::NoParser;
    UrlPtr u(curl.library.url());
    if (!u) return UrlProblem::Malformed;
    // Without a default scheme, "mojedane.gov.cz/..." fails here instead of
    // silently becoming http.
    if (curl.library.url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return UrlProblem::Malformed;
    std::string scheme = part(u.get(), CURLUPART_SCHEME);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (scheme != "https") return UrlProblem::NotHttps;
    if (part(u.get(), CURLUPART_HOST).empty()) return UrlProblem::NoHost;
    if (!part(u.get(), CURLUPART_USER).empty() || !part(u.get(), CURLUPART_PASSWORD).empty())
        return UrlProblem::HasCredentials;
    if (!part(u.get(), CURLUPART_QUERY).empty() || !part(u.get(), CURLUPART_FRAGMENT).empty() ||
        url.find_first_of("?#") != std::string::npos)
        return UrlProblem::HasQuery;
    if (normalised) *normalised = part(u.get(), CURLUPART_URL);
    return UrlProblem::None;
}

}  // namespace endpoint
