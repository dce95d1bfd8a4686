/*
 * Folds text in one pass: each well-formed character is decoded, dropped if it is a combining
 * mark, held back if it is a blank, and otherwise lowered and stripped of its diacritic. The
 * result is encoded as UTF-8 again, so a search can compare plain bytes. Both sides of a
 * comparison must be folded.
 */
#include "common/TextFold.h"

#include <cwctype>
#include <locale.h>

#include "common/Utf8.h"

namespace {

locale_t utf8Locale() {
    // Made once and kept for the life of the process; the program's own locale is neither used nor
    // changed.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

char32_t lower(char32_t c) {
    const locale_t loc = utf8Locale();
    // Without that locale only ASCII is lowered, so an accented capital also misses the table in
    // base() and stays as it is.
    if (!loc) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

// The base letter of a lower-case Latin letter with a diacritic (the Czech
// and Slovak ones, and their neighbours); the letter itself otherwise.
char32_t base(char32_t c) {
    struct Letters {
        const char32_t* with;
        char32_t plain;
    };
    static const Letters kLetters[] = {
        {U"áàâäãåāăą", U'a'}, {U"čćĉċç", U'c'}, {U"ďđ", U'd'},   {U"éèêëěēėęĕ", U'e'},
        {U"íìîïīįĭ", U'i'},   {U"ľĺļł", U'l'},  {U"ňńñņ", U'n'}, {U"óòôöõőōŏ", U'o'},
        {U"řŕŗ", U'r'},       {U"šśŝşș", U's'}, {U"ťţț", U't'},  {U"úùûüůűūŭųũ", U'u'},
        {U"ýÿŷ", U'y'},       {U"žźż", U'z'},
    };
    for (const Letters& l : kLetters)
        for (const char32_t* p = l.with; *p; ++p)
            if (*p == c) return l.plain;
    return c;
}

bool combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

bool blank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f' || c == U'\v' ||
           c == 0x00A0 || c == 0x2007 || c == 0x202F || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}

}  // namespace

std::string foldedForMatching(const std::string& utf8) {
    std::u32string out;
    bool pendingBlank = false;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const size_t length = utf8CharacterLength(p + i, n - i);
        if (length == 0) {
            // Skips one byte, not the rest, so reading resumes at the next well-formed character.
            ++i;
            continue;
        }
        std::u32string one;
        decodeUtf8(utf8.substr(i, length), one);
        i += length;
        const char32_t c = one.empty() ? U'\0' : one[0];
        if (combining(c)) continue;
        if (blank(c)) {
            // The blank is written only once another letter follows, and not before the first: "
            // a \t b " becomes "a b".
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank) out += U' ';
        pendingBlank = false;
        // Lowering comes first because the table in base() lists lower-case letters only: "Č"
        // becomes "č", then "c".
        out += base(lower(c));
    }
    return encodeUtf8(out, 0, out.size());
}

bool containsFolded(const std::string& text, const std::string& part) {
    // A part that folds to nothing is found in every text.
    return foldedForMatching(text).find(foldedForMatching(part)) != std::string::npos;
}
