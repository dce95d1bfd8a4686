/*
 * Picks the proxy for an address from the environment and gives a form of it fit to show. The
 * choice works on plain text: the variables are tried in turn, then the address's host is cut out
 * and held against each no_proxy entry until one covers it. Only the shown form parses with
 * libcurl, and it falls back to cutting the text when that fails. Nothing is kept between calls
 * here.
 */
#include "submit/Proxy.h"

#include <cstring>
#include <memory>

#include <arpa/inet.h>

#include "submit/Curl.h"

namespace {
using curlptr::urlPart;
using curlptr::UrlPtr;

// The URL parsed; null when libcurl is missing or the text is no URL.
UrlPtr parse(const std::string& url) {
    const CurlLoad& curl = loadCurl();
    if (!curl.loaded) return nullptr;
    UrlPtr u(curl.library.url());
    // The flag lets through schemes this libcurl cannot transfer with, as a proxy's scheme may be
    // one of them. On failure the handle is freed by its owner, u.
    if (!u || curl.library.url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK)
        return nullptr;
    return u;
}

std::string lower(std::string s) {
    // Only ASCII letters change, whatever the locale; the bytes of UTF-8 characters stay as they
    // are.
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// An address of either family, as bytes; empty when text is none.
std::string addressBytes(const std::string& text) {
    unsigned char bytes[16];
    // The length of the result, 4 or 16 bytes, also tells the family, which covers relies on.
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return std::string(bytes, bytes + 4);
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return std::string(bytes, bytes + 16);
    return {};
}

// Whether one no_proxy entry covers the host (lower case, no brackets).
bool covers(std::string entry, const std::string& host) {
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close == std::string::npos) return false;
        // The brackets go but a prefix length after them stays: "[fe80::]/10" becomes "fe80::/10".
        entry = entry.substr(1, close - 1) + entry.substr(close + 1);
    }
    const std::string hostAddress = addressBytes(host);
    if (!hostAddress.empty()) {
        const size_t slash = entry.find('/');
        const std::string address = addressBytes(entry.substr(0, slash));
        // A name gives no bytes, so this refuses names as well as the other family: an IP host is
        // matched by address only, never by the suffix rule below.
        if (address.size() != hostAddress.size()) return false;
        size_t bits = address.size() * 8;
        if (slash != std::string::npos) {
            const std::string prefix = entry.substr(slash + 1);
            // At most three digits, so std::stoul can neither throw nor overflow.
            if (prefix.empty() || prefix.size() > 3 ||
                prefix.find_first_not_of("0123456789") != std::string::npos)
                return false;
            bits = std::stoul(prefix);
            if (bits > address.size() * 8) return false;
        }
        for (size_t i = 0; i < address.size(); ++i) {
            // How many leading bits of this byte count. With /20, bytes 0 and 1 give 8 (mask
            // 0xff), byte 2 gives 4 (0xff00 >> 4, low byte 0xf0), and byte 3 gives 0 (mask 0,
            // anything matches). With /0 every address of the family matches.
            const size_t inByte = bits > i * 8 ? std::min<size_t>(8, bits - i * 8) : 0;
            const unsigned mask = (0xff00u >> inByte) & 0xffu;
            if ((static_cast<unsigned char>(address[i]) & mask) !=
                (static_cast<unsigned char>(hostAddress[i]) & mask))
                return false;
        }
        return true;
    }
    while (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    while (!entry.empty() && entry.back() == '.') entry.pop_back();
    // An entry of dots alone covers nothing.
    if (entry.empty()) return false;
    if (host == entry) return true;
    return host.size() > entry.size() &&
           host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
           host[host.size() - entry.size() - 1] == '.';
}

// The host of an address already checked (endpoint::checkUrl), without
// loading libcurl at start: lower case, an IPv6 address without brackets.
std::string hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    authority = authority.substr(authority.rfind('@') + 1);
    if (!authority.empty() && authority.front() == '[')
        return lower(authority.substr(1, authority.find(']') - 1));
    return lower(authority.substr(0, authority.find(':')));
}

bool bypassed(const std::string& host, const std::string& noProxy) {
    size_t at = 0;
    while (at < noProxy.size()) {
        const size_t end = noProxy.find_first_of(", \t", at);
        const std::string entry =
            lower(noProxy.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // Separators in a row, as in "a, b", give empty entries, which are skipped.
        if (!entry.empty() && covers(entry, host)) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}
}  // namespace

std::string proxyFor(const std::string& url, const EnvironmentLookup& environment) {
    const char* proxy = nullptr;
    // The first variable that is set ends the search even when empty, so an empty https_proxy
    // turns off a filled all_proxy.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if ((proxy = environment(name))) break;
    if (!proxy || !*proxy) return {};
    const char* noProxy = environment("no_proxy");
    if (!noProxy) noProxy = environment("NO_PROXY");
    if (noProxy && *noProxy) {
        // Trailing dots are dropped here as covers drops them from entries; otherwise
        // "example.com." would not match "example.com".
        std::string host = hostOf(url);
        while (!host.empty() && host.back() == '.') host.pop_back();
        if (!host.empty() && bypassed(host, noProxy)) return {};
    }
    return proxy;
}

std::string proxyAddress(const std::string& proxy) {
    // libcurl takes a proxy without a scheme for an HTTP proxy.
    const bool hasScheme = proxy.find("://") != std::string::npos;
    if (const UrlPtr u = parse(hasScheme ? proxy : "http://" + proxy)) {
        // The user name and password are not asked for, so they cannot reach the result.
        const std::string host = urlPart(u.get(), CURLUPART_HOST);
        const std::string port = urlPart(u.get(), CURLUPART_PORT);
        if (!host.empty())
            return lower(urlPart(u.get(), CURLUPART_SCHEME)) + "://" + host +
                   (port.empty() ? "" : ":" + port);
    }
    // The last "@" counts, as a password may hold one itself.
    const size_t at = proxy.rfind('@');
    return at == std::string::npos ? proxy : proxy.substr(at + 1);
}
