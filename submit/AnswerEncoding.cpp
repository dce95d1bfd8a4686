/*
 * Turns the portal's raw bytes into UTF-8, and text into a form fit for display. answerAsUtf8
 * looks for a byte-order mark first, then for the encoding in the XML declaration, and otherwise
 * reads the bytes as UTF-8. Both ways of reading, iconv and lenientUtf8, put U+FFFD for what they
 * cannot read and carry on, so a damaged answer still yields text. displaySafe is a separate step:
 * answerAsUtf8 leaves control characters in.
 */
#include "submit/AnswerEncoding.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>

#include "common/Utf8.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// The encoding named in "<?xml ... encoding='...'?>", in lower case; empty
// without a declaration or without the attribute.
std::string declaredEncoding(const std::string& body) {
    // Only a declaration at the very first byte counts; after a leading blank or line end the
    // answer is treated as having none.
    if (body.compare(0, 5, "<?xml") != 0) return {};
    const size_t end = body.find("?>");
    const std::string declaration = body.substr(0, end);
    const size_t at = declaration.find("encoding");
    if (at == std::string::npos) return {};
    size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string::npos) return {};
    // The value ends at the same kind of quote that opened it: encoding='Windows-1250' gives
    // "windows-1250".
    const size_t close = declaration.find(declaration[quote], quote + 1);
    if (close == std::string::npos) return {};
    return lowerAscii(declaration.substr(quote + 1, close - quote - 1));
}

// Converts with iconv, one unconvertible byte at a time replaced by U+FFFD.
// Nothing when iconv does not know the encoding.
bool convert(const std::string& bytes, const char* from, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, sizeof buffer - oLeft);
        if (rc != static_cast<size_t>(-1)) continue;
        // The buffer is full, not the input wrong: in and inLeft have moved on, and the next round
        // continues with an empty buffer.
        if (errno == E2BIG) continue;
        // A byte that is no character (EILSEQ), or a sequence cut off at the end.
        out += kReplacement;
        // iconv stops with in at the sequence it refused, so without this step the loop would
        // never end.
        ++in;
        --inLeft;
        // Puts the converter back into its initial state, so the bytes after the bad one are read
        // afresh.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return true;
}

}  // namespace

std::string lenientUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const size_t length = utf8CharacterLength(p + i, n - i);
        // Only one byte is skipped, so a good character right after a broken one survives: 41 C3
        // 28 becomes "A", U+FFFD, "(".
        if (length == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

std::string answerAsUtf8(const std::string& body) {
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) return lenientUtf8(body.substr(3));
    std::string out;
    // In UTF-16 each ASCII character has a zero byte beside it, so declaredEncoding would not find
    // "<?xml"; the mark has to decide here.
    if (body.compare(0, 2, "\xFF\xFE") == 0 && convert(body.substr(2), "UTF-16LE", out)) return out;
    if (body.compare(0, 2, "\xFE\xFF") == 0 && convert(body.substr(2), "UTF-16BE", out)) return out;
    const std::string encoding = declaredEncoding(body);
    if (encoding.empty() || encoding == "utf-8" || encoding == "utf8") return lenientUtf8(body);
    if (convert(body, encoding.c_str(), out)) return out;
    // An encoding nobody knows: read as UTF-8, which shows what it can.
    return lenientUtf8(body);
}

// Works on characters, not bytes: 0x8D is a C1 control as a character, but also the second byte of
// "č" (C4 8D), which a check by bytes would spoil.
std::string displaySafe(const std::string& utf8) {
    std::u32string chars;
    if (!decodeUtf8(lenientUtf8(utf8), chars)) return {};
    std::u32string safe;
    safe.reserve(chars.size());
    for (char32_t c : chars) {
        if (c == U'\r' || c == U'\n' || c == U'\t')
            safe += U' ';
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
            safe += U'\uFFFD';
        else
            safe += c;
    }
    return encodeUtf8(safe, 0, safe.size());
}
