/*
 * Makes certificates with chosen times and subjects and checks what is read from them: the expiry
 * date as text, the validity flags, the days left and the owner's name. Tests of dates give the
 * end as a literal ASN.1 time, while tests of validity give offsets in seconds from now, so they
 * hold on whatever day they run. Unreadable times are written into a finished certificate by
 * damage. Most checks go through checkValidity, which gathers all these answers in one
 * CertValidity.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/CryptoInit.h"
#include "cert/CertNames.h"
#include "cert/CertTimes.h"
#include "cert/Validity.h"
#include "tests/support/TestCerts.h"

using testcerts::CertRecipe;

namespace {

constexpr long kDay = 24L * 3600;

ossl::X509Ptr certWith(CertRecipe recipe) {
    return testcerts::makeCert(recipe, testcerts::sharedKey());
}

CertRecipe expiringAt(const std::string& notAfter) {
    CertRecipe recipe;
    recipe.notAfter = notAfter;
    return recipe;
}

// Overwrites a time with stored characters the library cannot read.
void damage(ASN1_TIME* t, const char* stored) {
    // The length -1 makes the library measure the string itself. Only the characters change, not
    // the type, so a UTCTime remains one with content that does not fit it. A failing assertion
    // leaves this helper but not the test that called it.
    ASSERT_EQ(ASN1_STRING_set(t, stored, -1), 1);
}

TEST(ExpiryDate, DayMonthAndYearInUtc) {
    struct Case {
        const char* notAfter;
        const char* text;
    } const cases[] = {
        {"250305120000Z", "05. 03. 2025"},
        {"491231235959Z", "31. 12. 2049"},  // UTCTime below 50 is 20YY
        {"500101000000Z", "01. 01. 1950"},  // from 50 on it is 19YY
        {"501231235959Z", "31. 12. 1950"},
        {"991130000000Z", "30. 11. 1999"},
        {"000101000000Z", "01. 01. 2000"},
        {"20500101000000Z", "01. 01. 2050"},  // GeneralizedTime
        {"19500101000000Z", "01. 01. 1950"},
        {"20311109080706Z", "09. 11. 2031"},
        {"99991231235959Z", "31. 12. 9999"},
        {"20300102030405.5Z", "02. 01. 2030"},  // fraction of a second
        {"20240229120000Z", "29. 02. 2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notAfter);
        auto cert = certWith(expiringAt(c.notAfter));
        EXPECT_EQ(expiryDateText(X509_get0_notAfter(cert.get())), c.text);
        // The same date has to come out of the full check, so both ways to it agree.
        EXPECT_EQ(checkValidity(cert.get()).expiryDate, c.text);
    }
}

TEST(ExpiryDate, StaysTheUtcDateInAnyTimeZone) {
    const char* old = std::getenv("TZ");
    // Copied before the loop, since setenv may invalidate the pointer getenv gave.
    const std::string saved = old ? old : "";
    // One second before midnight in UTC. In a TZ string the sign is reversed, so LINT-14 is ahead
    // of UTC: there it is already 13:59:59 on 1 January 2050, and code using local time would show
    // the wrong day and year.
    auto cert = certWith(expiringAt("491231235959Z"));
    // Fourteen hours ahead of UTC, and twelve behind.
    for (const char* tz : {"LINT-14", "BIT12"}) {
        SCOPED_TRACE(tz);
        setenv("TZ", tz, 1);
        tzset();
        EXPECT_EQ(expiryDateText(X509_get0_notAfter(cert.get())), "31. 12. 2049");
    }
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        // An unset TZ means the system's own zone while an empty one means UTC, so a variable that
        // was not there is removed and not set to "".
        unsetenv("TZ");
    }
    // Makes the C library read the restored zone again, so later tests do not run in the last one
    // tried here.
    tzset();
}

TEST(ExpiryDate, ADamagedTimeGivesNoDate) {
    auto cert = certWith({});
    // Points into the certificate, which keeps ownership. Damage done through it is therefore seen
    // by checkValidity as well, and each round replaces the characters of the one before.
    ASN1_TIME* t = X509_getm_notAfter(cert.get());
    for (const char* stored : {"2503",              // a UTCTime cut short
                               "",                  // nothing
                               "250345120000Z",     // day 45
                               "250229120000Z",     // 29 February of a common year
                               "2503051200002"}) {  // no zone
        SCOPED_TRACE(stored);
        damage(t, stored);
        EXPECT_EQ(expiryDateText(t), "");
        EXPECT_EQ(checkValidity(cert.get()).expiryDate, "");
    }
    EXPECT_EQ(expiryDateText(nullptr), "");
}

// A certificate signs only between its two times, as the clock reads now.
TEST(Validity, FollowsTheCurrentTime) {
    // The two bounds are judged separately, so the last row, which starts tomorrow and ended
    // yesterday, sets both flags. maySign needs both of them clear.
    struct Case {
        const char* name;
        long notBeforeOffset;
        long notAfterOffset;
        bool notYetValid;
        bool expired;
        bool maySign;
    } const cases[] = {
        {"valid from last month to next year", -30 * kDay, 365 * kDay, false, false, true},
        {"valid since a minute ago, for a minute more", -60, 60, false, false, true},
        {"valid from tomorrow", kDay, 365 * kDay, true, false, false},
        {"expired yesterday", -365 * kDay, -kDay, false, true, false},
        {"expired a second ago", -365 * kDay, -1, false, true, false},
        {"both at once", kDay, -kDay, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertRecipe recipe;
        recipe.notBeforeOffset = c.notBeforeOffset;
        recipe.notAfterOffset = c.notAfterOffset;
        // The certificate is a temporary that is freed at the end of this statement, so the result
        // must stand on its own in the checks below.
        const CertValidity v = checkValidity(certWith(recipe).get());
        EXPECT_EQ(v.notYetValid, c.notYetValid);
        EXPECT_EQ(v.expired, c.expired);
        EXPECT_EQ(v.maySign(), c.maySign);
        EXPECT_EQ(v.owner, "Jan Testovací") << "shown for an unusable certificate too";
        EXPECT_FALSE(v.expiryDate.empty());
    }
}

// Thirty days before its end a certificate that may sign is said to end
// soon; one that may not sign is refused as before, not warned about.
TEST(Validity, EndsSoonWithinThirtyDaysOfItsEnd) {
    struct Case {
        const char* name;
        long notBeforeOffset;
        long notAfterOffset;
        bool endsSoon;
        // A day begun counts as a whole one: 3600 seconds give 1, and 29 days less the moment
        // since the certificate was made still give 29. A certificate that may not sign has -1,
        // even the last row's, whose end is ten days off.
        long daysLeft;
    } const cases[] = {
        {"a year ahead", -30 * kDay, 365 * kDay, false, 365},
        {"in thirty-one days", -30 * kDay, 31 * kDay, false, 31},
        {"in twenty-nine days", -30 * kDay, 29 * kDay, true, 29},
        {"in ten days", -30 * kDay, 10 * kDay, true, 10},
        {"within the hour", -30 * kDay, 3600, true, 1},
        {"expired yesterday", -365 * kDay, -kDay, false, -1},
        {"not valid before tomorrow", kDay, 10 * kDay, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertRecipe recipe;
        recipe.notBeforeOffset = c.notBeforeOffset;
        recipe.notAfterOffset = c.notAfterOffset;
        const CertValidity v = checkValidity(certWith(recipe).get());
        EXPECT_EQ(v.endsSoon, c.endsSoon);
        EXPECT_EQ(v.daysLeft, c.daysLeft);
    }
}

TEST(Validity, UnreadableTimesCountAgainstTheCertificate) {
    // Each bound that cannot be read is taken the worse way, the start as not yet reached and the
    // end as passed, so damage does not make a certificate usable. The owner is still read, as the
    // name does not depend on the times.
    auto cert = certWith({});
    damage(X509_getm_notBefore(cert.get()), "garbage");
    damage(X509_getm_notAfter(cert.get()), "99");
    const CertValidity v = checkValidity(cert.get());
    EXPECT_TRUE(v.notYetValid);
    EXPECT_TRUE(v.expired);
    EXPECT_FALSE(v.maySign());
    EXPECT_EQ(v.owner, "Jan Testovací");

    // A null certificate gives a result that refuses to sign and has no owner, so callers get an
    // answer instead of a crash.
    const CertValidity none = checkValidity(nullptr);
    EXPECT_FALSE(none.maySign());
    EXPECT_TRUE(none.owner.empty());
}

// The owner comes out as UTF-8 however the name is stored: two bytes per character in a BMPString,
// one in a T61String, which is read as Latin-1. Of several common names the first counts, and
// without one the result is empty, with no other attribute put in its place.
TEST(Owner, FirstCommonNameOfAnyStringType) {
    struct Case {
        const char* name;
        std::vector<testcerts::NameEntry> subject;
        const char* owner;
    } const cases[] = {
        {"UTF8String", {{"CN", "Jiří Žluťoučký"}}, "Jiří Žluťoučký"},
        {"BMPString", {{"CN", "Jiří Žluťoučký", V_ASN1_BMPSTRING}}, "Jiří Žluťoučký"},
        {"PrintableString", {{"CN", "Jan Novak", V_ASN1_PRINTABLESTRING}}, "Jan Novak"},
        {"Latin-1 T61String", {{"CN", "Zoë", V_ASN1_T61STRING}}, "Zoë"},
        {"beyond the BMP", {{"CN", "Jan 𝔑ovák"}}, "Jan 𝔑ovák"},
        {"after other attributes",
         {{"C", "CZ", V_ASN1_PRINTABLESTRING}, {"O", "Novák & syn s.r.o."}, {"CN", "Eva Malá"}},
         "Eva Malá"},
        {"two common names", {{"CN", "První"}, {"CN", "Druhý"}}, "První"},
        {"no common name", {{"O", "Firma s.r.o."}, {"serialNumber", "ICA 12345"}}, ""},
        {"empty subject", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CertRecipe recipe;
        recipe.subject = c.subject;
        auto cert = certWith(recipe);
        EXPECT_EQ(ownerName(cert.get()), c.owner);
    }
}

}  // namespace
