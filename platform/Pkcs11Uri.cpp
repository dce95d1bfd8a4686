/*
 * Writes a certificate's token label and id as a PKCS#11 URI and reads such a URI back into
 * criteria for selecting one. parseStoreUri splits the text into attributes and undoes the escapes
 * that storeUri made; matches then compares the result with a certificate. An attribute missing
 * from the URI stays unset and restricts nothing, so one URI may fit several certificates.
 */
#include "platform/Pkcs11Uri.h"

#include <algorithm>

namespace platform {

namespace {
// With `all` set even letters and digits are escaped, which suits binary ids: the bytes 01 41
// become "%01%41". Otherwise the unreserved characters stay as they are.
std::string percentEncoded(const unsigned char* data, size_t size, bool all) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain && !all) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the percent sign: "%41" passes (2 < 3), "%4" is refused (2 >=
        // 2).
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]);
        const int lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}
}  // namespace

std::string storeUri(const StoreCertificate& cert) {
    return "pkcs11:token=" +
           percentEncoded(reinterpret_cast<const unsigned char*>(cert.tokenLabel.data()),
                          cert.tokenLabel.size(), false) +
           ";id=" + percentEncoded(cert.id.data(), cert.id.size(), true) + ";type=cert";
}

std::optional<UriSelection> parseStoreUri(const std::string& uri) {
    static const std::string scheme = "pkcs11:";
    if (uri.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    // A query part from '?' on is dropped. Without one, npos less the scheme's length is still far
    // beyond the text, so substr takes everything to the end.
    const std::string path = uri.substr(scheme.size(), uri.find('?') - scheme.size());
    UriSelection sel;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find(';', start), path.size());
        const std::string attr = path.substr(start, end - start);
        start = end + 1;
        // Doubled or trailing semicolons leave empty pieces, which are allowed.
        if (attr.empty()) continue;
        const size_t eq = attr.find('=');
        if (eq == std::string::npos) return std::nullopt;
        const auto value = percentDecoded(attr.substr(eq + 1));
        if (!value) return std::nullopt;
        const std::string name = attr.substr(0, eq);
        // Attributes of other names are ignored, but only after passing the syntax checks above.
        if (name == "token")
            sel.token = *value;
        else if (name == "id")
            sel.id = std::vector<unsigned char>(value->begin(), value->end());
        else if (name == "object")
            sel.object = *value;
        else if (name == "type" && *value != "cert")
            return std::nullopt;
    }
    return sel;
}

bool matches(const UriSelection& sel, const StoreCertificate& cert) {
    if (sel.token && *sel.token != cert.tokenLabel) return false;
    // "id=" gives an id that is set but empty, which fits only a certificate without an id.
    if (sel.id && *sel.id != cert.id) return false;
    // The store does not read object labels; the display name stands in.
    if (sel.object && *sel.object != cert.displayName) return false;
    return true;
}

}  // namespace platform
