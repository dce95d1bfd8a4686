// Head and tail around an embedded content must be exactly what the crypto
// library's DER encoder writes with that content inside, for every length,
// above all where a length needs one byte more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/pkcs7.h>

#include "common/Ossl.h"
#include "sign/SignedDataLayout.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TestCerts.h"

namespace {

std::vector<unsigned char> der(PKCS7* p7) {
    unsigned char* out = nullptr;
    const int len = i2d_PKCS7(p7, &out);
    ossl::OsslBytesPtr owned(out);
    return len > 0 ? std::vector<unsigned char>(out, out + len) : std::vector<unsigned char>();
}

class SignedDataLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        cert = testcerts::makeCert({}, testcerts::sharedKey());
        ossl::BioPtr none(BIO_new_mem_buf("", 0));
        detached = signcheck::librarySignature(cert.get(), testcerts::sharedKey(), none.get(),
                                               1700000000, true);
        ASSERT_FALSE(detached.empty());
        const unsigned char* p = detached.data();
        p7.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(detached.size())));
        ASSERT_TRUE(p7);
    }

    // The library's encoding of the same structure with `size` bytes embedded.
    std::vector<unsigned char> withContent(size_t size) {
        ossl::Asn1OctetStringPtr content(ASN1_OCTET_STRING_new());
        std::vector<unsigned char> bytes(size, 0x5a);
        ASN1_OCTET_STRING_set(content.get(), bytes.data(), static_cast<int>(size));
        p7->d.sign->contents->d.data = content.get();
        auto out = der(p7.get());
        p7->d.sign->contents->d.data = nullptr;
        return out;
    }

    ossl::X509Ptr cert;
    std::vector<unsigned char> detached;
    ossl::Pkcs7Ptr p7;
};

TEST_F(SignedDataLayoutTest, HeadContentAndTailAreTheLibrarysEncodingForEveryLength) {
    // Each of the five enclosing lengths gains a byte somewhere in these
    // ranges: at 128 and 256 for the content's own headers, at 65536 for all
    // of them (the outer ones at 65536 less the rest of the structure).
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 300; ++n) sizes.push_back(n);
    for (size_t n = 65536 - detached.size() - 64; n <= 65536 + 16; ++n) sizes.push_back(n);
    for (size_t n : {size_t{1} << 24, (size_t{1} << 24) - 1, (size_t{1} << 24) - 20})
        sizes.push_back(n);

    for (size_t n : sizes) {
        const auto layout = embeddedContentLayout(detached.data(), detached.size(), n);
        ASSERT_TRUE(layout) << n;
        std::vector<unsigned char> joined = layout->head;
        joined.insert(joined.end(), n, 0x5a);
        joined.insert(joined.end(), layout->tail.begin(), layout->tail.end());
        ASSERT_EQ(joined, withContent(n)) << "content of " << n << " bytes";
    }
}

TEST_F(SignedDataLayoutTest, LengthsBeyondFourGigabytesTakeFiveBytes) {
    const uint64_t n = (uint64_t{1} << 32) + 5;
    const auto layout = embeddedContentLayout(detached.data(), detached.size(), n);
    ASSERT_TRUE(layout);
    const auto& h = layout->head;
    // The content's OCTET STRING header ends the head: 04 85 01 00 00 00 05.
    ASSERT_GE(h.size(), 7u);
    EXPECT_EQ(std::vector<unsigned char>(h.end() - 7, h.end()),
              (std::vector<unsigned char>{0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x05}));
    // The outer SEQUENCE covers all that follows it.
    ASSERT_EQ(h[0], 0x30);
    ASSERT_EQ(h[1], 0x85);
    uint64_t outer = 0;
    for (int i = 2; i < 7; ++i) outer = outer << 8 | h[i];
    EXPECT_EQ(outer, h.size() - 7 + n + layout->tail.size());
}

TEST_F(SignedDataLayoutTest, RefusesWhatIsNotADetachedSignedData) {
    std::vector<unsigned char> embedded = withContent(10);
    std::vector<unsigned char> truncated(detached.begin(), detached.end() - 1);
    std::vector<unsigned char> trailing = detached;
    trailing.push_back(0);
    std::vector<unsigned char> otherType = detached;
    otherType[14] = 0x03;  // last byte of the outer OID: envelopedData
    const struct {
        const char* what;
        std::vector<unsigned char> der;
    } cases[] = {{"content already embedded", embedded},
                 {"truncated", truncated},
                 {"a byte after the end", trailing},
                 {"not signedData", otherType},
                 {"empty", {}},
                 {"a lone header", {0x30, 0x84, 0xff, 0xff, 0xff, 0xff}}};
    ASSERT_EQ(otherType[12], 0x01);  // checks the offset used above: 06 09 2a 86 48 86 f7 0d 01 07
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(embeddedContentLayout(c.der.data(), c.der.size(), 10));
    }
}

}  // namespace
