/*
 * Pins down how the paths of the files kept beside a submission follow from the path of its XML
 * file. The parameterised cases cover the cutting of the extension, and the last test covers the
 * suffixes of the archive, the signature and the confirmation.
 */
#include <gtest/gtest.h>

#include "sign/BasePath.h"

namespace {
struct Case {
    const char* xmlPath;
    const char* base;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// failures then show the path instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.xmlPath;
}

class BasePathTest : public ::testing::TestWithParam<Case> {};

TEST_P(BasePathTest, CutsOnlyTheFileNamesExtension) {
    EXPECT_EQ(basePath(GetParam().xmlPath), GetParam().base);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BasePathTest,
    ::testing::Values(Case{"/home/jana/podani.xml", "/home/jana/podani"},
                      Case{"/home/jana/podani.oprava.xml", "/home/jana/podani.oprava"},
                      Case{"/home/jana/a.b/podani", "/home/jana/a.b/podani"},
                      Case{"/home/jana/a.b/podani.xml", "/home/jana/a.b/podani"},
                      Case{"podani", "podani"}, Case{"podani.xml", "podani"},
                      Case{"/home/jana/.xml", "/home/jana/.xml"},
                      Case{"/home/jana/přiznání DPH.XML", "/home/jana/přiznání DPH"},
                      Case{"/home/jana/podani.", "/home/jana/podani"}));

// An inner dot stays, and a name without an extension just gains the suffix.
TEST(BasePath, NamesTheFilesBesideTheSubmission) {
    const std::string xml = "/data/kontrolní.hlášení.xml";
    EXPECT_EQ(archivePath(xml), "/data/kontrolní.hlášení.zip");
    EXPECT_EQ(signaturePath(xml), "/data/kontrolní.hlášení.p7s");
    EXPECT_EQ(confirmationPath(xml), "/data/kontrolní.hlášení-potvrzeni.p7s");
    EXPECT_EQ(signaturePath("/a.b/podani"), "/a.b/podani.p7s");
}
}  // namespace
