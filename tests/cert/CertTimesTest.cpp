/*
 * Checks that certificate times with two-digit and four-digit years become seconds since 1970 in
 * UTC, negative for 1950, and that a null time reads as 0.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "cert/CertTimes.h"
#include "common/Ossl.h"

namespace {

TEST(CertTimes, ReadToTheSecond) {
    struct Case {
        const char* time;
        std::int64_t seconds;
    } const cases[] = {
        {"250305120000Z", 1741176000},
        {"20500101000000Z", 2524608000},
        {"491231235959Z", 2524607999},
        {"500101000000Z", -631152000},
    };
    for (const Case& c : cases) {
        ossl::Asn1TimePtr t(ASN1_TIME_new());
        ASSERT_EQ(ASN1_TIME_set_string(t.get(), c.time), 1);
        EXPECT_EQ(asn1TimeToSeconds(t.get()), c.seconds) << c.time;
    }
    EXPECT_EQ(asn1TimeToSeconds(nullptr), 0);
}

}  // namespace
