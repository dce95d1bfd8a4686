/*
 * Picks messages out of an answer without parsing it as XML. The answer is joined into one line,
 * decoded to characters and cut at each "<"; a piece that begins with "text>" gives its remainder,
 * made safe to show, as a message. Entities stay as written.
 */
#include "submit/AnswerScan.h"

#include "common/Utf8.h"
#include "submit/AnswerEncoding.h"

namespace {
char32_t asciiLower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool startsWithTextTag(const std::u32string& s, size_t pos) {
    static const char tag[] = "text>";
    // Needs pos to be at most s.size(), or the unsigned difference would wrap; gatewayMessages
    // never starts a piece beyond the end.
    if (s.size() - pos < 5) return false;
    for (size_t k = 0; k < 5; ++k)
        if (asciiLower(s[pos + k]) != static_cast<char32_t>(tag[k])) return false;
    return true;
}

std::u32string decodedJoined(const std::string& answer) {
    std::string joined;
    joined.reserve(answer.size());
    for (char c : answer)
        if (c != '\r' && c != '\n') joined += c;
    // A byte that is no UTF-8 spoils only itself.
    std::u32string text;
    if (!decodeUtf8(lenientUtf8(joined), text)) text.clear();
    return text;
}
}  // namespace

std::vector<std::string> gatewayMessages(const std::string& answer) {
    const std::u32string text = decodedJoined(answer);
    std::vector<std::string> messages;
    // The pieces between "<"s, the one before the first "<" included.
    size_t start = 0;
    // "<TEXT>Hi</TEXT>" gives the pieces "", "TEXT>Hi" and "/TEXT>", hence the one message "Hi".
    for (;;) {
        const size_t next = text.find(U'<', start);
        const size_t end = next == std::u32string::npos ? text.size() : next;
        if (startsWithTextTag(text, start))
            messages.push_back(displaySafe(encodeUtf8(text, start + 5, end)));
        if (next == std::u32string::npos) break;
        start = next + 1;
    }
    return messages;
}
