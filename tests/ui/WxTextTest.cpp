#include <gtest/gtest.h>

#include <string>

#include "common/SecretBytes.h"
#include "ui/WxText.h"

namespace {

TEST(WxText, PinFromTheDialogIsUtf8) {
    // UTF-8 from the dialog's text, also with a NUL-free non-ASCII PIN.
    SecretBytes s;
    s.assign("123456", 6);
    assignUtf8(s, wxString::FromUTF8("Čtyři-4"));
    EXPECT_STREQ(s.c_str(), "Čtyři-4");
    EXPECT_EQ(s.size(), std::string("Čtyři-4").size());
}

}  // namespace
