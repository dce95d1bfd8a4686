/*
 * Checks the wording of failed certificate loads and the way an identity read from a PKCS#12 file
 * takes its place in the shared state. The files are built in memory, written out through the
 * fixture and read by identityFromPkcs12, whose identity is then moved into installIdentity. Loads
 * are made one after another on the same state, so each step depends on what the earlier ones
 * left. Because that state serves the whole process, it is reset before and after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "cert/Pkcs12File.h"
#include "tests/cert/Pkcs12Fixture.h"
#include "tests/support/TestCerts.h"
#include "ui/Pkcs12Install.h"
#include "ui/SharedState.h"

using testcerts::named;
using testcerts::P12Kind;

namespace {

// A loaded file in the dialog: its messages and the shared state it sets.
class Pkcs12InstallTest : public Pkcs12FileTest {
protected:
    void SetUp() override {
        Pkcs12FileTest::SetUp();
        resetSharedState();
    }
    void TearDown() override { resetSharedState(); }
};

TEST_F(Pkcs12InstallTest, FailuresInTheDialogsWords) {
    EXPECT_EQ(pkcs12FailureMessage(Pkcs12Failure::TooLarge, wxString::FromUTF8("/tmp/velký.pfx"))
                  .utf8_string(),
              "Soubor /tmp/velký.pfx je příliš velký (více než 1 MB), certifikát z něj nebyl "
              "načten. Soubor s certifikátem PKCS#12 mívá jen několik kB.");
    EXPECT_EQ(pkcs12FailureMessage(Pkcs12Failure::CannotOpen, wxString::FromUTF8("/tmp/chybí.pfx"))
                  .utf8_string(),
              "Nelze načíst soubor /tmp/chybí.pfx");
    // The count is passed separately and printed as given. 2147483647 is the largest signed 32-bit
    // number, so the text is tried with the widest count an int can hold.
    EXPECT_EQ(pkcs12FailureMessage(Pkcs12Failure::TooManyIterations,
                                   wxString::FromUTF8("/tmp/pomalý.pfx"), 2147483647)
                  .utf8_string(),
              "Soubor /tmp/pomalý.pfx požaduje 2147483647 iterací odvozování klíče, certifikát "
              "z něj nebyl načten. Skutečné soubory s certifikátem PKCS#12 jich mají nejvýš "
              "několik set tisíc.");
    // A file that cannot sign is reported too.
    for (Pkcs12Failure failure : {Pkcs12Failure::NoKey, Pkcs12Failure::NoCertForKey}) {
        EXPECT_FALSE(pkcs12FailureMessage(failure, wxString()).empty())
            << static_cast<int>(failure);
    }
}

TEST_F(Pkcs12InstallTest, ALoadReplacesCertificateAndKeyAndExtendsTheOtherCertificates) {
    // 1024 bits instead of the default 2048 shorten key generation. Both authorities share this
    // key and differ in their names.
    auto caKey = testcerts::makeRsaKey(1024);
    auto ca = testcerts::makeCert(named("Testovací CA"), caKey.get());
    auto ca2 = testcerts::makeCert(named("Testovací CA 2"), caKey.get());

    SharedState& s = sharedState();
    // A token key from an earlier load; its owner must go with it.
    auto owner = std::make_shared<int>(1);
    // A weak_ptr observes without keeping the object alive. As the owner itself is moved into the
    // state, the pointer expires as soon as the state lets go.
    std::weak_ptr<int> watch = owner;
    // upRef takes an extra reference for the state, so replacing the key gives up that reference
    // and not the key shared by the whole process.
    s.setSignKey(ossl::upRef(testcerts::sharedKey()), std::move(owner));
    s.certLoaded = 1;

    IdentityOutcome first =
        identityFromPkcs12(write("a.pfx", testcerts::makePkcs12(cert.get(), testcerts::sharedKey(),
                                                                "a", P12Kind::Modern, {ca.get()})),
                           "a");
    ASSERT_EQ(first.problem, IdentityProblem::None);
    installIdentity(s, std::move(first.identity));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(s.signKeyOwner, nullptr);
    // The loaded certificate is another object than the one it was made from, so contents are
    // compared. X509_cmp returns 0 for equal ones.
    EXPECT_EQ(X509_cmp(s.signCert.get(), cert.get()), 0);
    // Still the 1 set by hand above: installing an identity does not touch this flag.
    EXPECT_EQ(s.certLoaded, 1) << "left to the validity check";
    ASSERT_NE(s.caCerts, nullptr);
    EXPECT_EQ(sk_X509_num(s.caCerts.get()), 1);

    auto key2 = testcerts::makeRsaKey(1024);
    auto cert2 = testcerts::makeCert(named("Marie Druhá"), key2.get());
    // This file holds two others, one of which is in the list already. The list grows from 1 to 3,
    // so a certificate met again is appended and not merged.
    IdentityOutcome second = identityFromPkcs12(
        write("b.pfx", testcerts::makePkcs12(cert2.get(), key2.get(), "b", P12Kind::Legacy,
                                             {ca2.get(), ca.get()})),
        "b");
    ASSERT_EQ(second.problem, IdentityProblem::None);
    installIdentity(s, std::move(second.identity));
    EXPECT_EQ(X509_cmp(s.signCert.get(), cert2.get()), 0);
    // EVP_PKEY_eq returns 1 for equal keys and zero or a negative number otherwise, so testing for
    // non-zero would not do.
    EXPECT_EQ(EVP_PKEY_eq(s.signKey.get(), key2.get()), 1);
    // One list for the run: each load appends its own.
    ASSERT_EQ(sk_X509_num(s.caCerts.get()), 3);
    EXPECT_EQ(X509_cmp(sk_X509_value(s.caCerts.get(), 0), ca.get()), 0);

    // A file without others leaves the list as it is.
    IdentityOutcome third = identityFromPkcs12(
        write("c.pfx", testcerts::makePkcs12(cert.get(), testcerts::sharedKey(), "c")), "c");
    ASSERT_EQ(third.problem, IdentityProblem::None);
    installIdentity(s, std::move(third.identity));
    EXPECT_EQ(sk_X509_num(s.caCerts.get()), 3);

    // Filled by hand so that there is a subject for the next call to clear.
    s.certSubject = "Jan";
    dropSigningCertificate(s);
    EXPECT_EQ(s.signCert, nullptr);
    EXPECT_EQ(s.signKey, nullptr);
    EXPECT_EQ(s.certLoaded, 0);
    EXPECT_TRUE(s.certSubject.empty());
}

}  // namespace
