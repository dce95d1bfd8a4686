#include "submit/AnswerScan.h"

namespace {
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool decodeUtf8(const std::string& in, std::u32string& out) {
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        char32_t c;
        int extra;
        char32_t min;
        if (b < 0x80) {
            c = b, extra = 0, min = 0;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F, extra = 1, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F, extra = 2, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07, extra = 3, min = 0x10000;
        } else {
            return false;
        }
        if (n - i - 1 < static_cast<size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(in[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

char32_t asciiLower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool startsWithTextTag(const std::u32string& s, size_t pos) {
    static const char tag[] = "text>";
    if (s.size() - pos < 5) return false;
    for (size_t k = 0; k < 5; ++k)
        if (asciiLower(s[pos + k]) != static_cast<char32_t>(tag[k])) return false;
    return true;
}

wxString toWx(const std::u32string& s, size_t from, size_t to) {
    wxString out;
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i) out += wxUniChar(static_cast<wxUint32>(s[i]));
    return out;
}

std::u32string decodedJoined(const std::string& answer) {
    std::string joined;
    joined.reserve(answer.size());
    for (char c : answer)
        if (c != '\r' && c != '\n') joined += c;
    std::u32string text;
    if (!decodeUtf8(joined, text)) text.clear();
    return text;
}
}  // namespace

wxString answerText(const std::string& answer) {
    const std::u32string text = decodedJoined(answer);
    return toWx(text, 0, text.size());
}

std::vector<wxString> gatewayMessages(const std::string& answer) {
    const std::u32string text = decodedJoined(answer);
    std::vector<wxString> messages;
    // The pieces between "<"s, the one before the first "<" included.
    size_t start = 0;
    for (;;) {
        const size_t next = text.find(U'<', start);
        const size_t end = next == std::u32string::npos ? text.size() : next;
        if (startsWithTextTag(text, start)) messages.push_back(toWx(text, start + 5, end));
        if (next == std::u32string::npos) break;
        start = next + 1;
    }
    return messages;
}
