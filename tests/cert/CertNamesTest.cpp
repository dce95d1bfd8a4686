/*
 * Checks how the names in a certificate become text. nameValues() and nameToText() keep the order
 * in which the parts are encoded, as a list and as one joined string, while firstValueOf() and
 * displayNameOf() pick out a single value. Subjects come from generated certificates, apart from
 * one name built by hand to get an entry with two parts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cert/CertNames.h"
#include "tests/support/TestCerts.h"

namespace {

TEST(CertNames, ValuesInEncodedOrderAndTheDisplayName) {
    struct Case {
        std::vector<testcerts::NameEntry> subject;
        std::string text;
        std::string display;
    } const cases[] = {
        {{{"C", "CZ"}, {"O", "Firma"}, {"CN", "Jana"}}, "CZ, Firma, Jana", "Jana"},
        {{{"CN", "Jana", V_ASN1_BMPSTRING}, {"serialNumber", "P123"}}, "Jana, P123", "Jana"},
        {{{"OU", "Účtárna"}, {"O", "Firma"}}, "Účtárna, Firma", "Účtárna"},
        {{{"emailAddress", "a@b.cz"}}, "a@b.cz", "a@b.cz"},
        {{{"C", "CZ"}}, "CZ", "CZ"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        testcerts::CertRecipe recipe;
        recipe.subject = c.subject;
        auto cert = testcerts::makeCert(recipe, testcerts::sharedKey());
        EXPECT_EQ(nameToText(X509_get_subject_name(cert.get())), c.text);
        // The CN wins even when it comes last, as in "CZ, Firma, Jana". Without one another part
        // is shown, so OU before O gives "Účtárna", and an empty subject gives an empty string.
        EXPECT_EQ(displayNameOf(cert.get()), c.display) << c.text;
    }

    // Parts of one multi-valued entry stay together.
    ossl::X509NamePtr name(X509_NAME_new());
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("A"), -1, -1, 0);
    // The last argument, -1, joins this part to the entry before it, while 0 starts a new entry.
    // That is why A and B are linked by a plus sign and C follows a comma.
    X509_NAME_add_entry_by_txt(name.get(), "serialNumber", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("B"), -1, -1, -1);
    X509_NAME_add_entry_by_txt(name.get(), "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("C"), -1, -1, 0);
    EXPECT_EQ(nameToText(name.get()), "A + B, C");
}

TEST(CertNames, EveryValueOfTheNameInEncodedOrder) {
    testcerts::CertRecipe recipe;
    recipe.subject = {{"C", "CZ", V_ASN1_PRINTABLESTRING},
                      {"O", "Testovací zařízení", V_ASN1_BMPSTRING},
                      {"CN", "Zařízení"}};
    auto cert = testcerts::makeCert(recipe, testcerts::sharedKey());
    const X509_NAME* subject = X509_get_subject_name(cert.get());
    EXPECT_EQ(nameValues(subject),
              (std::vector<std::string>{"CZ", "Testovací zařízení", "Zařízení"}));
    // The value is stored as a BMPString and must come back as UTF-8; a kind of entry the name
    // lacks gives an empty string.
    EXPECT_EQ(firstValueOf(subject, NID_organizationName), "Testovací zařízení");
    EXPECT_EQ(firstValueOf(subject, NID_organizationalUnitName), "");
    EXPECT_TRUE(nameValues(nullptr).empty());
    EXPECT_EQ(nameToText(nullptr), "");
    EXPECT_EQ(displayNameOf(nullptr), "");
}

}  // namespace
