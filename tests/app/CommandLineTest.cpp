#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

CommandLine parse(std::vector<std::string> args, const char* sslCertFile = nullptr) {
    args.insert(args.begin(), "tarnovel");
    return parseCommandLine(args, sslCertFile);
}

TEST(CommandLine, WithoutOptionsTheDialogSendsToThePublishedAddress) {
    const CommandLine c = parse({});
    EXPECT_TRUE(c.run);
    EXPECT_EQ(c.portal.url, "https://mojedane.gov.cz/dpr/epo_podani");
    EXPECT_EQ(c.portal.caBundle, "");
}

TEST(CommandLine, PortalAddressAndTrustStoreFromOutside) {
    const CommandLine c =
        parse({"--portal", "https://127.0.0.1:8443/dpr/epo_podani"}, "/tmp/ca.pem");
    EXPECT_TRUE(c.run);
    EXPECT_EQ(c.portal.url, "https://127.0.0.1:8443/dpr/epo_podani");
    EXPECT_EQ(c.portal.caBundle, "/tmp/ca.pem");
    EXPECT_EQ(parse({"--portal=HTTPS://adisspr.mfcr.cz/dpr/epo_podani"}).portal.url,
              "https://adisspr.mfcr.cz/dpr/epo_podani");
    EXPECT_EQ(parse({}, "").portal.caBundle, "");
}

TEST(CommandLine, HelpAndVersionPrintAndExit) {
    const CommandLine version = parse({"--version"});
    EXPECT_FALSE(version.run);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.output, "Tarnovel " TARNOVEL_VERSION "\n");

    const CommandLine help = parse({"--help"});
    EXPECT_FALSE(help.run);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("--portal"), std::string::npos);
    EXPECT_NE(help.output.find("SSL_CERT_FILE"), std::string::npos);
    EXPECT_NE(help.output.find("mojedane.gov.cz/dpr/epo_podani"), std::string::npos);
}

TEST(CommandLine, BadUsageExitsWithTwoAndSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* mentioned;
    } const cases[] = {
        {{"--portal", "http://mojedane.gov.cz/dpr/epo_podani"}, "https://"},
        {{"--portal", "mojedane.gov.cz/dpr/epo_podani"}, "https://"},
        {{"--portal", "ftp://mojedane.gov.cz/x"}, "https://"},
        {{"--portal", "https://"}, "https://"},
        {{"--portal", "https://mojedane.gov.cz/dpr/epo_podani?email=x"}, "„?“"},
        {{"--portal", "https://mojedane.gov.cz/dpr/epo_podani#x"}, "„?“"},
        {{"--portal", "https://jan:heslo@mojedane.gov.cz/dpr/epo_podani"}, "jméno ani heslo"},
        {{"--portal"}, "--portal"},
        {{"--nonsense"}, "--nonsense"},
        {{"podani.xml"}, "podani.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CommandLine r = parse(c.args);
        EXPECT_FALSE(r.run);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_NE(r.errors.find(c.mentioned), std::string::npos) << r.errors;
        EXPECT_EQ(r.output, "");
    }
}

}  // namespace
