// The sender's e-mail as typed, any UTF-8: encoded for the endpoint's query,
// checked against the C library's own Windows-1250 converter.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <iconv.h>

#include "common/Utf8.h"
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

// Windows-1250 bytes by glibc's converter, one per character, or nothing when
// one has none or the text is no UTF-8. Character by character: glibc drops
// Unicode's tag characters (U+E0000...) without a word, which is no byte either.
std::optional<std::string> expectedBytes(const std::string& utf8) {
    std::u32string chars;
    if (!decodeUtf8(utf8, chars)) return std::nullopt;
    std::string out;
    for (char32_t c : chars) {
        const std::optional<std::string> byte = iconvCp1250(encodeUtf8(c));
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
    const std::string email(reinterpret_cast<const char*>(data), size);
    std::string offending;
    const std::optional<std::string> encoded = encodeEmail(email, &offending);
    const std::optional<std::string> expected = expectedBytes(email);

    if (!encoded) {
        FUZZ_CHECK(!expected, "refused, but the code page has every character");
        std::u32string named, typed;
        FUZZ_CHECK(decodeUtf8(offending, named) && named.size() == 1,
                   "no offending character named");
        // Bytes that are no UTF-8 are named as U+FFFD.
        const bool badUtf8 = !decodeUtf8(email, typed);
        FUZZ_CHECK(badUtf8 || email.find(offending) != std::string::npos,
                   "the offending one is not typed");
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
