// A signed file over 4 GB: no length may be cut to 32 bits anywhere. The
// input is sparse, the signature file is not, so this needs the disk space
// and a few seconds; it runs as its own labelled test ("large").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/statvfs.h>
#include <unistd.h>

#include "common/CryptoInit.h"
#include "common/FilePtr.h"
#include "sign/Pkcs7Signer.h"
#include "tests/sign/SignCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

namespace {

constexpr unsigned char kDataContentInfo[] = {0x30, 0x0b, 0x06, 0x09, 0x2a, 0x86, 0x48,
                                              0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};

// Reads DER headers from the start of a file.
struct HeaderReader {
    std::vector<unsigned char> bytes;
    size_t at = 0;
    bool ok = true;
    // The element's length, after checking its tag.
    uint64_t header(unsigned char tag) {
        if (!ok || at + 2 > bytes.size() || bytes[at] != tag) return ok = false;
        const unsigned char first = bytes[at + 1];
        at += 2;
        if (!(first & 0x80)) return first;
        uint64_t length = 0;
        for (int i = 0; i < (first & 0x7f) && at < bytes.size(); ++i)
            length = length << 8 | bytes[at++];
        return length;
    }
    void skip(uint64_t n) { at += static_cast<size_t>(n); }
};

TEST(LargeSignTest, SignsAFileOverFourGigabytesEmbeddingItWhole) {
    initCryptoLibrary();
    TempDir dir;
    const uint64_t size = (uint64_t{1} << 32) + 4099;
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    if (static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < size + (uint64_t{1} << 30))
        GTEST_SKIP() << "needs 5 GB free in " << dir.path();

    // Holes with a few bytes around the places where 31- and 32-bit counts wrap.
    const std::string in = dir.file("podani.zip");
    const std::string out = dir.file("podani.p7s");
    {
        FilePtr f(std::fopen(in.c_str(), "wb"));
        ASSERT_TRUE(f);
        for (uint64_t at :
             {uint64_t{0}, (uint64_t{1} << 31) - 3, (uint64_t{1} << 32) - 3, size - 3}) {
            ASSERT_EQ(fseeko(f.get(), static_cast<off_t>(at), SEEK_SET), 0);
            ASSERT_EQ(std::fwrite("<x>", 1, 3, f.get()), 3u);
        }
    }
    auto cert = testcerts::makeCert({}, testcerts::sharedKey());
    const std::time_t when = 1765800000;
    ASSERT_EQ(signFile(cert.get(), testcerts::sharedKey(), in, out, kNoFileModeLimit, when),
              SignResult::Signed);

    // What the library writes for the same file and time, detached: the
    // signature file must hold the same certificates and signer info.
    ossl::BioPtr content(BIO_new_file(in.c_str(), "rb"));
    const auto reference =
        signcheck::librarySignature(cert.get(), testcerts::sharedKey(), content.get(), when, true);
    const auto inner = std::search(reference.begin(), reference.end(), std::begin(kDataContentInfo),
                                   std::end(kDataContentInfo));
    ASSERT_NE(inner, reference.end());
    const std::vector<unsigned char> tail(inner + sizeof kDataContentInfo, reference.end());

    FilePtr sig(std::fopen(out.c_str(), "rb"));
    ASSERT_TRUE(sig);
    ASSERT_EQ(fseeko(sig.get(), 0, SEEK_END), 0);
    const uint64_t sigSize = static_cast<uint64_t>(ftello(sig.get()));
    // Before the content: six headers with 5-byte lengths (7 bytes each), two
    // OIDs (11), version (3), digest algorithms (17).
    constexpr uint64_t kHead = 6 * 7 + 2 * 11 + 3 + 17;
    ASSERT_EQ(sigSize, kHead + size + tail.size());
    HeaderReader r;
    r.bytes.resize(kHead);
    std::rewind(sig.get());
    ASSERT_EQ(std::fread(r.bytes.data(), 1, r.bytes.size(), sig.get()), r.bytes.size());
    const uint64_t all = r.header(0x30);
    EXPECT_EQ(r.at + all, sigSize);
    r.skip(r.header(0x06));
    const uint64_t wrapped = r.header(0xa0);
    EXPECT_EQ(r.at + wrapped, sigSize);
    const uint64_t signedData = r.header(0x30);
    EXPECT_EQ(r.at + signedData, sigSize);
    r.skip(r.header(0x02));
    r.skip(r.header(0x31));
    const uint64_t innerInfo = r.header(0x30);
    const size_t innerStart = r.at;
    r.skip(r.header(0x06));
    const uint64_t explicitContent = r.header(0xa0);
    EXPECT_EQ(r.header(0x04), size);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.at, kHead);
    EXPECT_EQ(innerStart + innerInfo, r.at + size);
    EXPECT_EQ(innerStart + innerInfo - explicitContent, r.at - 7);

    // The content byte for byte, then the reference's tail.
    FilePtr original(std::fopen(in.c_str(), "rb"));
    ASSERT_EQ(fseeko(sig.get(), static_cast<off_t>(r.at), SEEK_SET), 0);
    std::vector<unsigned char> a(1 << 20), b(1 << 20);
    uint64_t compared = 0;
    while (compared < size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(a.size(), size - compared));
        ASSERT_EQ(std::fread(a.data(), 1, n, original.get()), n);
        ASSERT_EQ(std::fread(b.data(), 1, n, sig.get()), n);
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin())) << "at " << compared;
        compared += n;
    }
    std::vector<unsigned char> rest(tail.size() + 1);
    ASSERT_EQ(std::fread(rest.data(), 1, rest.size(), sig.get()), tail.size());
    rest.pop_back();
    EXPECT_TRUE(rest == tail);
}

}  // namespace
