// The sender's e-mail as typed, any UTF-8: encoded for the endpoint's query,
// checked against the C library's own Windows-1250 converter.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <iconv.h>

#include "submit/EmailEncoding.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
// The text as Windows-1250 bytes, or nothing when a character has none.
std::optional<std::string> iconvCp1250(const std::string& utf8) {
    static const iconv_t cd = iconv_open("CP1250", "UTF-8");
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1), "iconv knows no CP1250");
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(utf8.size() + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The character's own UTF-8; nothing for what no UTF-8 can carry (above
// U+10FFFF, surrogates), which wxString takes from FromUTF8() all the same.
std::optional<std::string> utf8Of(const wxString& s) {
    std::string out;
    for (wxUniChar ch : s) {
        const wxUint32 c = ch.GetValue();
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Windows-1250 bytes by glibc's converter, one per character, or nothing when
// one has none. Character by character: glibc drops Unicode's tag characters
// (U+E0000...) without a word, which is no byte either.
std::optional<std::string> expectedBytes(const wxString& s) {
    std::string out;
    for (wxUniChar c : s) {
        const std::optional<std::string> utf8 = utf8Of(wxString(c));
        const std::optional<std::string> byte = utf8 ? iconvCp1250(*utf8) : std::nullopt;
        if (!byte || byte->size() != 1) return std::nullopt;
        out += *byte;
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what the endpoint is given
}

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const wxString email = wxString::FromUTF8(reinterpret_cast<const char*>(data), size);
    wxString offending;
    const std::optional<std::string> encoded = encodeEmail(email, &offending);
    const std::optional<std::string> expected = expectedBytes(email);

    if (!encoded) {
        FUZZ_CHECK(!expected, "refused, but the code page has every character");
        FUZZ_CHECK(offending.length() == 1, "no offending character named");
        FUZZ_CHECK(email.find(offending) != wxString::npos, "the offending one is not typed");
        FUZZ_CHECK(!expectedBytes(offending), "the offending one has a byte");
        return 0;
    }
    FUZZ_CHECK(expected.has_value(), "encoded a character the code page lacks");
    std::string decoded;
    const std::string& e = *encoded;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i] == '%') {
            FUZZ_CHECK(i + 2 < e.size(), "a cut-off escape");
            const int hi = hexValue(e[i + 1]), lo = hexValue(e[i + 2]);
            FUZZ_CHECK(hi >= 0 && lo >= 0, "an escape without two upper-case hex digits");
            const char byte = static_cast<char>(hi * 16 + lo);
            FUZZ_CHECK(!unreserved(byte), "an unreserved character escaped");
            decoded += byte;
            i += 2;
        } else {
            FUZZ_CHECK(unreserved(e[i]), "a reserved character left as it is");
            decoded += e[i];
        }
    }
    FUZZ_CHECK(decoded == *expected, "decodes to other bytes than Windows-1250's");
    return 0;
}
