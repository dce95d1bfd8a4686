// The portal's answer, any bytes: the gateway-message scan, held against the
// answer's text (without line ends, a byte that is no UTF-8 standing for
// itself alone).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "submit/AnswerEncoding.h"
#include "submit/AnswerScan.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
// Counts "text>" in any letter case, in opening, closing and prefixed tags alike, so
// "<text>A</TEXT>" gives 2. That makes it a generous upper limit for the number of messages.
size_t textTags(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i + 5 <= s.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < 5 && match; ++k)
            match =
                static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + k]))) == "text>"[k];
        n += match;
    }
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    std::string joined;
    // Line ends are dropped first, so a tag or message broken over two lines is whole in the text
    // compared.
    for (char c : answer)
        if (c != '\r' && c != '\n') joined += c;

    const std::string text = lenientUtf8(joined);
    const std::vector<std::string> messages = gatewayMessages(answer);

    FUZZ_CHECK(messages.size() <= textTags(joined), "more messages than text tags");
    // The whole text goes through displaySafe as well; otherwise a message with a replaced control
    // character could not be found in it.
    const std::string shown = displaySafe(text);
    for (const std::string& m : messages) {
        FUZZ_CHECK(m.find('<') == std::string::npos, "a message runs over a tag");
        FUZZ_CHECK(shown.find(m) != std::string::npos, "a message that is not in the text");
        FUZZ_CHECK(displaySafe(m) == m, "a control character in a message");
    }
    return 0;
}
