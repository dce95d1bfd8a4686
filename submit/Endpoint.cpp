#include "submit/Endpoint.h"

#include <memory>

#include "submit/Curl.h"

namespace endpoint {

using curlptr::urlPart;
using curlptr::UrlPtr;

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
    std::string scheme = urlPart(u.get(), CURLUPART_SCHEME);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (scheme != "https") return UrlProblem::NotHttps;
    if (urlPart(u.get(), CURLUPART_HOST).empty()) return UrlProblem::NoHost;
    if (!urlPart(u.get(), CURLUPART_USER).empty() || !urlPart(u.get(), CURLUPART_PASSWORD).empty())
        return UrlProblem::HasCredentials;
    if (!urlPart(u.get(), CURLUPART_QUERY).empty() ||
        !urlPart(u.get(), CURLUPART_FRAGMENT).empty() ||
        url.find_first_of("?#") != std::string::npos)
        return UrlProblem::HasQuery;
    // Written only after every test has passed; on a problem the caller's string stays as it was.
    if (normalised) *normalised = urlPart(u.get(), CURLUPART_URL);
    return UrlProblem::None;
}

}  // namespace endpoint
