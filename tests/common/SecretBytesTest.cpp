#include <gtest/gtest.h>

#include <string>

#include "common/SecretBytes.h"

namespace {

TEST(SecretBytes, HoldsExactlyTheLastSecretGiven) {
    SecretBytes s;
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.c_str(), "");

    s.assign("123456", 6);
    EXPECT_EQ(s.size(), 6u);
    EXPECT_STREQ(s.c_str(), "123456");

    // A shorter one leaves nothing of the longer one behind it.
    s.assign("12", 2);
    EXPECT_EQ(std::string(s.c_str(), s.size() + 1), std::string("12\0", 3));

    s.assign("x", 0);
    EXPECT_TRUE(s.empty());
    s.assign("abc", 3);
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ(s.c_str(), "");
}

}  // namespace
