// The receipt roots are read once per file, and again when the file changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "submit/TrustStore.h"
#include "tests/submit/Receipts.h"
#include "tests/support/TempDir.h"

namespace {

bool trusts(X509_STORE* store, X509* cert) {
    ossl::X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    return X509_STORE_CTX_init(ctx.get(), store, cert, nullptr) == 1 &&
           X509_verify_cert(ctx.get()) == 1;
}

TEST(TrustStore, IsReadOnceAndAgainWhenTheFileChanges) {
    TempDir dir;
    const std::string roots = dir.file("kořeny.pem");
    const auto first = receipts::makeFacility(receipts::kFacility, roots);
    const ossl::X509StorePtr a = trustStore(roots);
    ASSERT_TRUE(a);
    EXPECT_TRUE(trusts(a.get(), first.cert.get()));
    EXPECT_EQ(trustStore(roots).get(), a.get()) << "read again though unchanged";

    // Another root written over it (a new file renamed into place, as
    // packages install them): the next check sees the new root only.
    const auto second = receipts::makeFacility(receipts::kFacility, dir.file("nový.pem"));
    std::filesystem::rename(dir.file("nový.pem"), roots);
    const ossl::X509StorePtr b = trustStore(roots);
    ASSERT_TRUE(b);
    EXPECT_TRUE(trusts(b.get(), second.cert.get()));
    EXPECT_FALSE(trusts(b.get(), first.cert.get()));
    // The store handed out before stays usable.
    EXPECT_TRUE(trusts(a.get(), first.cert.get()));

    std::filesystem::remove(roots);
    EXPECT_FALSE(trustStore(roots));
    EXPECT_FALSE(trustStore(dir.file("nikdy-nebyl.pem")));
}

}  // namespace
