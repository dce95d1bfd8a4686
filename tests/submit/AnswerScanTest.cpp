/*
 * Checks how the texts between text tags are picked out of an arbitrary answer, well formed or
 * not. One table pairs each raw answer with the messages expected from it, in order, and a single
 * loop runs them all. The rows show a plain scan at work, not an XML parser: references stay as
 * they are, an unclosed message runs to the end, and bad bytes are replaced one by one.
 */
#include <gtest/gtest.h>

#include "submit/AnswerScan.h"

namespace {

std::vector<std::string> utf8(const std::vector<std::string>& v) {
    return v;
}

TEST(AnswerScan, FindsTheGatewayMessages) {
    // Some literals are split because a hex escape swallows every hex digit after it: "\xA3"
    // followed directly by "ext" would take the e along. In the malformed rows each bad byte gives
    // one U+FFFD, so C0 BC gives two and ED A0 80 three, while C2 9B is a well-formed character, a
    // control, and gives one.
    struct Case {
        const char* what;
        std::string answer;
        std::vector<std::string> messages;
    } const cases[] = {
        {"one element",
         "<?xml version=\"1.0\"?><zprava><text>Chyba podpisu</text></zprava>",
         {"Chyba podpisu"}},
        {"two elements in order",
         "<r><text>první</text><x/><text>druhá</text></r>",
         {"první", "druhá"}},
        {"upper case tag", "<TEXT>A</TEXT>", {"A"}},
        {"mixed case tag", "<TeXt>B</tExT>", {"B"}},
        {"attributes are no text tag", "<text lang=\"cs\">C</text>", {}},
        {"namespace prefix is no text tag", "<e:text>D</e:text>", {}},
        {"closing tag alone", "</text>E", {}},
        {"empty-element tag", "<text/>", {}},
        {"empty element gives an empty message", "<text></text>", {""}},
        {"element over lines, CR LF, LF and CR dropped",
         "<text>řádek 1\r\nřádek 2\nřádek 3\rkonec</text>",
         {"řádek 1řádek 2řádek 3konec"}},
        {"line break inside the tag itself", "<te\r\nxt>spojeno</text>", {"spojeno"}},
        {"kept untrimmed, references as they stand",
         "<text>  a &amp; b&#x20; </text>",
         {"  a &amp; b&#x20; "}},
        {"runs to the end of the text", "<text>bez konce", {"bez konce"}},
        {"text before the first < counts too", "text>na začátku<x>", {"na začátku"}},
        {"a > inside the message stays", "<text>a > b</text>", {"a > b"}},
        {"non-ASCII look-alike of t is no tag",
         "<\xC5\xA3"
         "ext>x</text>",
         {}},
        {"short piece at the end", "<tex", {}},
        {"no markup", "binary \x01\x02 but valid", {}},
        {"a byte that is no UTF-8 spoils only itself",
         "<text>ok</text>\xFF<text>dál</text>",
         {"ok", "dál"}},
        {"overlong UTF-8 is no character", "<text>\xC0\xBC</text>", {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"an encoded surrogate is no character",
         "<text>\xED\xA0\x80</text>",
         {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}},
        {"a cut-off sequence is no character", "<text>\xC5</text>", {"\xEF\xBF\xBD"}},
        {"a terminal's escape sequence does not pass",
         "<text>\x1B]0;title\x07\x1B[31mčervená</text>",
         {"\xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD[31mčervená"}},
        {"C1 controls do not pass either",
         "<text>a\xC2\x9B"
         "31mb</text>",
         {"a\xEF\xBF\xBD"
          "31mb"}},
        {"4-byte character is kept", "<text>\xF0\x9F\x98\x80</text>", {"\xF0\x9F\x98\x80"}},
        {"empty answer", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(gatewayMessages(c.answer)), c.messages) << c.what;
}

}  // namespace
