/*
 * All validation sits in utf8CharacterLength; decodeUtf8 asks it for each character's length and
 * then merely gathers the bits. The encoders check nothing, so a surrogate passed to them yields
 * bytes that decodeUtf8 refuses.
 */
#include "common/Utf8.h"

bool decodeUtf8(const std::string& in, std::u32string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        const size_t length = utf8CharacterLength(p + i, n - i);
        if (length == 0) return false;
        static const unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        // The mask strips the length marker from the lead byte. For C4 8D, 0xC4 & 0x1F is 4, and
        // shifting in 0x0D gives 0x10D, "č".
        char32_t c = p[i] & leadMask[length];
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        out.push_back(c);
        i += length;
    }
    return true;
}

std::string encodeUtf8(char32_t c) {
    std::string out;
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
    return out;
}

std::string encodeUtf8(const std::u32string& s, size_t from, size_t to) {
    std::string out;
    // Needs from <= to <= s.size(); with from above to, the unsigned difference would wrap to a
    // huge size.
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i) out += encodeUtf8(s[i]);
    return out;
}

size_t utf8CharacterLength(const unsigned char* p, size_t n) {
    if (n == 0) return 0;
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t extra;
    char32_t c, min;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A character cut off by the end of the input is refused before any byte past n is read.
    if (n < extra + 1) return 0;
    for (size_t k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    // E0 80 AF gives 0x2F, below the three-byte minimum 0x800, so it is refused as overlong; ED A0
    // 80 gives the surrogate 0xD800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return extra + 1;
}
