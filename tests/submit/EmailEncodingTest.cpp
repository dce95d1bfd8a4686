#include <gtest/gtest.h>

#include "submit/EmailEncoding.h"

namespace {

TEST(EmailEncoding, WritesWindows1250BytesPercentEncoded) {
    struct Case {
        const char* email;  // UTF-8
        const char* encoded;
    } const cases[] = {
        {"jan.novak@example.cz", "jan.novak%40example.cz"},
        {"a-b_c~d.E9", "a-b_c~d.E9"},
        {"   ", "%20%20%20"},
        {"a+b@x", "a%2Bb%40x"},
        {"%/?&=#", "%25%2F%3F%26%3D%23"},
        {"šťastný@žluť.cz", "%9A%9Dastn%FD%40%9Elu%9D.cz"},
        {"Ř€", "%D8%80"},
        {"\t\x7F", "%09%7F"},
    };
    for (const auto& c : cases) {
        const auto encoded = encodeEmail(c.email);
        ASSERT_TRUE(encoded) << c.email;
        EXPECT_EQ(*encoded, c.encoded) << c.email;
    }
}

TEST(EmailEncoding, RefusesCharactersWindows1250CannotHold) {
    for (const char* email :
         {"jan@příklad.cz\xE2\x84\xA2x\xC3\x85", "\xC3\x85", "a\xD0\x96@b", "\xF0\x9F\x98\x80"}) {
        std::string offending;
        EXPECT_FALSE(encodeEmail(email, &offending)) << email;
        EXPECT_FALSE(offending.empty()) << email;
    }
    std::string offending;
    encodeEmail("ok@x.cz\xD0\x96", &offending);
    EXPECT_EQ(offending, "\xD0\x96");
}

}  // namespace
