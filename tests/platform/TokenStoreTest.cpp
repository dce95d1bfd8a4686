/*
 * Tests the token store without its dialogs: listing certificates, finding one by text or by exact
 * choice, loading its key after a PIN and signing on the token. PinScript stands in for the PIN
 * dialog and records each request, while digestSign() and verifies() prove that a loaded key
 * belongs to the certificate it was loaded for. TokenStoreTest reads tokens that are set up once
 * for the suite; the TokenStoreFreshTest cases make their own because they add or remove tokens
 * while they run. The tests of text matching, PIN flags and the error queue work on plain values
 * and need no token.
 */
#include "platform/TokenStore.h"
#include "platform/PickerFilter.h"

#include "cert/CertTimes.h"
#include "platform/KeyAttributes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "common/CryptoInit.h"
#include "tests/platform/SoftHsm.h"
#include "tests/support/TestCerts.h"

using namespace platform;

namespace {

// The tests only read the shared tokens and log in to them, so their order does not matter.
class TokenStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { storetokens::setUpShared(); }
    static void TearDownTestSuite() { storetokens::tearDownShared(); }

    // Looks by token and id together, since both tokens use the id "01". The result points into
    // `l`, which has to outlive it; null means that there is no such certificate.
    static const StoreCertificate* byName(const StoreListing& l, const std::string& token,
                                          const std::string& hexId) {
        for (const StoreCertificate& c : l.certificates) {
            std::string hex;
            // Two hex digits and the terminating zero. The digits are lower case, so an id has to
            // be passed as "0a", not "0A".
            char buf[3];
            for (unsigned char b : c.id) {
                snprintf(buf, sizeof buf, "%02x", b);
                hex += buf;
            }
            if (c.tokenLabel == token && hex == hexId) return &c;
        }
        return nullptr;
    }
};

// Counts the prompts and answers them from a list (an empty optional cancels).
struct PinScript {
    // Without answers each prompt is refused, which suits tests that expect no prompt at all.
    explicit PinScript(std::vector<std::pair<bool, std::string>> a = {}) : answers(std::move(a)) {}
    // Each pair holds what the callback returns and the PIN it hands over; false cancels the
    // prompt.
    std::vector<std::pair<bool, std::string>> answers;
    std::vector<PinRequest> asked;
    // The callback keeps a pointer to this object and can run as late as at signing, so the script
    // has to outlive the key loaded with it. The tests declare it before the key for that reason.
    KeyCallbacks callbacks() {
        KeyCallbacks cb;
        cb.askPin = [this](const PinRequest& r, SecretBytes& pin) {
            // Recorded before the list is checked, so a prompt beyond the last answer is refused
            // but still counted.
            asked.push_back(r);
            if (asked.size() > answers.size()) return false;
            // The request was just added, so the first prompt sees size 1 and takes answer 0.
            const auto& a = answers[asked.size() - 1];
            // Filled in even for a cancelled answer, so the code under test has to go by the
            // returned value.
            pin.assign(a.second.data(), a.second.size());
            return a.first;
        };
        return cb;
    }
};

// Signs `data` with SHA-256 and returns the signature, or an empty vector on any failure. Errors
// stay in OpenSSL's queue, so a caller that provokes a failure clears them.
std::vector<unsigned char> digestSign(EVP_PKEY* key, const std::string& data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t len = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return {};
    // With a null buffer this asks only for the largest possible length. The signature is made by
    // the second call, so a key that wants its PIN every time prompts once for each digestSign().
    if (EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return {};
    std::vector<unsigned char> sig(len);
    if (EVP_DigestSign(ctx.get(), sig.data(), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return {};
    // The second call sets `len` to the real length, which may be below the size asked for first.
    sig.resize(len);
    return sig;
}

// Takes the public key from the certificate's DER encoding and checks the signature with it. An
// unreadable certificate counts as a failed check.
bool verifies(const std::vector<unsigned char>& der, const std::string& data,
              const std::vector<unsigned char>& sig) {
    const unsigned char* p = der.data();
    ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr,
                             X509_get0_pubkey(cert.get())) != 1)
        return false;
    // Compared with 1 because a mismatch gives 0 and an error may give a negative value, which
    // would pass as true.
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// Counts the bytes that start a character and skips those of the form 10xxxxxx that continue one:
// "Úřad" has six bytes and four characters.
size_t utf8Chars(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Listing takes no PIN callback, so the certificates have to be readable without a login.
TEST_F(TokenStoreTest, ListsEveryCertificateOfThePersonalTokensWithItsTexts) {
    const StoreListing store = readStore();
    ASSERT_TRUE(store.opened);
    // Eleven certificates; SoftHSM's spare uninitialised slot adds nothing.
    ASSERT_EQ(store.certificates.size(), 11u);

    const StoreCertificate* jan = byName(store, storetokens::kToken1, "01");
    ASSERT_NE(jan, nullptr);
    EXPECT_EQ(jan->subjectText, "Jan Novák, NTRCZ-12345678");
    EXPECT_EQ(jan->issuerText, "Jan Novák, NTRCZ-12345678");
    EXPECT_EQ(jan->displayName, "Jan Novák");

    const StoreCertificate* eva = byName(store, storetokens::kToken1, "02");
    ASSERT_NE(eva, nullptr);
    // Eva's issuer differs from her subject, so a mix-up of the two texts would show here, as it
    // would not for Jan.
    EXPECT_EQ(eva->subjectText, "Eva Svobodová, Firma");
    EXPECT_EQ(eva->issuerText, "Testovací CA NTR, Certifikační autorita");

    // The name is cut by characters, never inside one.
    const StoreCertificate* longName = byName(store, storetokens::kToken1, "07");
    ASSERT_NE(longName, nullptr);
    // Counted in characters; with accented letters the name has more bytes than this.
    EXPECT_EQ(utf8Chars(longName->displayName), 127u);
    // The rest of the full name is taken from the byte where the short one ends, so the sum gives
    // the whole only if displayName is an exact prefix.
    EXPECT_EQ(
        longName->displayName + storetokens::longCommonName().substr(longName->displayName.size()),
        storetokens::longCommonName());
    // The limit holds for the display name alone; the subject text keeps its full length.
    EXPECT_EQ(longName->subjectText, storetokens::longCommonName());

    const StoreCertificate* noCn = byName(store, storetokens::kToken1, "0a");
    ASSERT_NE(noCn, nullptr);
    EXPECT_EQ(noCn->subjectText, "CZ, Úřad NTR");
    // Here the display name is the second part of the subject text, not the first as for Jan and
    // Eva.
    EXPECT_EQ(noCn->displayName, "Úřad NTR");

    const StoreCertificate* second = byName(store, storetokens::kToken2, "01");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->displayName, "Druhá Držitelka");

    // The encoding is the certificate's own, and NotAfter its second.
    const unsigned char* p = jan->der.data();
    ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(jan->der.size())));
    ASSERT_TRUE(cert);
    // Compared with the time read from the parsed encoding, so the two fields of the listing have
    // to agree to the second.
    EXPECT_EQ(jan->notAfter, asn1TimeToSeconds(X509_get0_notAfter(cert.get())));
    // The certificate was made when the suite was set up, a little before this line runs, hence
    // the two minutes of tolerance around one year.
    EXPECT_NEAR(static_cast<double>(jan->notAfter),
                static_cast<double>(std::time(nullptr) + 365L * 24 * 3600), 120.0);
}

// The order matters to callers because a lookup by text takes the first match; a changing order
// could change the certificate found.
TEST_F(TokenStoreTest, KeepsOneOrderOnEveryReading) {
    std::vector<std::string> first;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> seen;
        // The index into the id relies on each certificate having a nonempty one.
        for (const StoreCertificate& c : readStore().certificates)
            seen.push_back(c.tokenLabel + "/" + c.subjectText + "/" + std::to_string(c.id[0]));
        if (round == 0)
            first = seen;
        else
            EXPECT_EQ(seen, first);
    }
    // Token by token, by id within a token.
    const StoreListing store = readStore();
    for (size_t i = 1; i < store.certificates.size(); ++i) {
        const auto& a = store.certificates[i - 1];
        const auto& b = store.certificates[i];
        // Neighbours on different tokens are not compared, since ids start anew on each token.
        if (a.tokenLabel == b.tokenLabel) {
            // Strictly less, so a certificate listed twice for one token would fail too.
            EXPECT_LT(a.id, b.id) << i;
        }
    }
}

// Letters match across case, accented ones included, but the accent itself counts: "Novak" does
// not contain "Novák". An empty text is contained in any other.
TEST(StoreTextTest, ComparesWithoutRegardToCaseIncludingCzechLetters) {
    EXPECT_TRUE(containsIgnoringCase("Jan Novák, NTRCZ-1", "jan novák"));
    EXPECT_TRUE(containsIgnoringCase("Jan Novák, NTRCZ-1", "NOVÁK"));
    EXPECT_TRUE(containsIgnoringCase("Žluťoučký", "ŽLUŤOUČ"));
    EXPECT_TRUE(containsIgnoringCase("abc", ""));
    EXPECT_FALSE(containsIgnoringCase("Novak", "Novák"));
    EXPECT_FALSE(containsIgnoringCase("", "a"));
}

// An entry needs NTR in capitals in the subject or the issuer and an end later than now. Unlike
// the search by text, this match heeds case.
TEST(StoreTextTest, PickerListsUnexpiredCertificatesWithCapitalNtr) {
    // A fixed time in place of the clock lets the rows test the limit to the second: now + 1 is
    // listed, now is not.
    const std::int64_t now = 2000000000;
    struct Case {
        const char* subject;
        const char* issuer;
        std::int64_t notAfter;
        bool listed;
    } const cases[] = {
        {"Jan, NTRCZ-1", "CA", now + 1, true},  // one second left
        {"Jan, NTRCZ-1", "CA", now, false},     // expires this second
        {"Jan, NTRCZ-1", "CA", now - 1, false},
        {"Jan, NTRCZ-1", "CA", 0, false},            // unreadable NotAfter
        {"Eva, Firma", "CA NTR", now + 3600, true},  // the issuer alone is enough
        {"Petr, ntrcz-1", "CA", now + 3600, false},  // lower case
        {"Petr, Ntrcz-1", "ca ntr", now + 3600, false},
        {"", "CA NTR", now + 3600, true},  // an empty subject still lists
    };
    for (const Case& c : cases) {
        StoreCertificate cert;
        cert.subjectText = c.subject;
        cert.issuerText = c.issuer;
        cert.notAfter = c.notAfter;
        EXPECT_EQ(pickerLists(cert, now), c.listed) << c.subject << " / " << c.notAfter;
    }
}

TEST_F(TokenStoreTest, FindsTheFirstCertificateWhoseSubjectContainsTheText) {
    struct Case {
        std::string reference;
        bool found;
        std::string subject;
        std::string hexId;
    } const cases[] = {
        {"cert://Jan Novák, NTRCZ-12345678", true, "Jan Novák, NTRCZ-12345678", "01"},
        {"cert://JAN NOVÁK", true, "Jan Novák, NTRCZ-12345678", "01"},
        {"cert://ntrcz-1234", true, "Jan Novák, NTRCZ-12345678", "01"},
        // The expired predecessor comes first and is taken.
        {"cert://Dvojí Držitel, NTRCZ-22222222", true, "Dvojí Držitel, NTRCZ-22222222", "04"},
        {"cert://Druhá", true, "Druhá Držitelka, NTRCZ-66666666", "01"},
        {"cert://Nikdo takový", false, "", ""},
        {"Jan Novák", false, "", ""},
        {"CERT://Jan Novák", false, "", ""},
    };
    for (const Case& c : cases) {
        const FoundCertificate f = findStoreCertificate(c.reference, StoreLocation::CurrentUser);
        // A search without a match still reports the store as opened, which lets a caller tell the
        // two failures apart.
        EXPECT_TRUE(f.opened);
        ASSERT_EQ(f.found, c.found) << c.reference;
        // Without a match there is no certificate to compare.
        if (!c.found) continue;
        EXPECT_EQ(f.certificate.subjectText, c.subject);
        EXPECT_EQ(f.certificate.id.size(), 1u);
        // The ids have one byte, so the hex text is compared as a number: "04" becomes 4.
        EXPECT_EQ(f.certificate.id[0], std::stoi(c.hexId, nullptr, 16)) << c.reference;
    }
    // Nothing is installed for the whole machine.
    const FoundCertificate machine =
        findStoreCertificate("cert://Jan Novák", StoreLocation::LocalMachine);
    // The machine's store counts as opened though it is empty, unlike a module that cannot be
    // loaded.
    EXPECT_TRUE(machine.opened);
    EXPECT_FALSE(machine.found);
}

// Covers two failures, a module file that does not exist and one that exists but is not a library.
// Every function that takes a module has to report them, and the key functions do so before asking
// for a PIN.
TEST_F(TokenStoreTest, ReportsAStoreThatCannotBeOpened) {
    TempDir dir;
    writeText(dir.file("not-a-module.so"), "garbage");
    // A certificate that is on the default module's tokens: only the module
    // passed can make the lookups below fail.
    const StoreListing present = readStore();
    ASSERT_FALSE(present.certificates.empty());
    // Refers into `present`, which stays alive to the end of the test.
    const StoreCertificate& chosen = present.certificates.front();
    for (const std::string& module : {dir.file("missing.so"), dir.file("not-a-module.so")}) {
        EXPECT_FALSE(readStore(StoreLocation::CurrentUser, module).opened) << module;
        EXPECT_FALSE(findStoreCertificate("cert://Jan", StoreLocation::CurrentUser, module).opened);
        EXPECT_FALSE(findChosenCertificate(chosen, module).opened) << module;
        PinScript pins;
        const StoreKey k = loadStoreKey("Jan Novák", pins.callbacks(), module);
        EXPECT_EQ(k.outcome, KeyOutcome::StoreUnavailable);
        EXPECT_FALSE(k.key);
        const StoreKey exact = loadStoreKey(chosen, pins.callbacks(), module);
        EXPECT_EQ(exact.outcome, KeyOutcome::StoreUnavailable) << module;
        EXPECT_FALSE(exact.key);
        EXPECT_TRUE(pins.asked.empty());
    }
    // The default module still works afterwards, so a failed one leaves nothing behind that spoils
    // later readings.
    EXPECT_TRUE(readStore().opened);
    EXPECT_TRUE(findChosenCertificate(chosen).found);
}

// Loads the key by its subject text, lets go of the StoreKey's hold on it, signs, and then tries
// to export the private part.
TEST_F(TokenStoreTest, LoadsTheTokenKeyAfterTheRightPinAndSignsOnTheToken) {
    PinScript pins({{true, storetokens::kPin1}});
    StoreKey k = loadStoreKey("Jan Novák, NTRCZ-12345678", pins.callbacks());
    ASSERT_EQ(k.outcome, KeyOutcome::Loaded);
    ASSERT_TRUE(k.key);
    // The owner keeps alive what the key depends on, so whoever takes the key has to take the
    // owner as well.
    ASSERT_TRUE(k.owner);
    ASSERT_EQ(pins.asked.size(), 1u);
    EXPECT_EQ(pins.asked[0].tokenLabel, storetokens::kToken1);
    EXPECT_EQ(pins.asked[0].certificateName, "Jan Novák");
    EXPECT_FALSE(pins.asked[0].forSigning);

    // Still usable when everything but the key and its owner is gone.
    ossl::EvpPkeyPtr key = std::move(k.key);
    std::shared_ptr<void> owner = std::move(k.owner);
    // Reads the store again while the key is held, so the signature below also shows that a
    // reading does not disturb a loaded key.
    const FoundCertificate f = findStoreCertificate("cert://Jan Novák", StoreLocation::CurrentUser);
    const std::string data = "<Pisemnost>podání</Pisemnost>";
    const auto sig = digestSign(key.get(), data);
    ASSERT_FALSE(sig.empty());
    EXPECT_TRUE(verifies(f.certificate.der, data, sig));
    EXPECT_EQ(pins.asked.size(), 1u);  // no second prompt for an ordinary key

    // The private half stays on the token.
    unsigned char* exported = nullptr;
    // The export has to fail. The pointer is wrapped all the same, so a buffer that was handed out
    // would be freed.
    const int len = i2d_PrivateKey(key.get(), &exported);
    ossl::OsslBytesPtr owned(exported);
    EXPECT_LE(len, 0);
    // The failed export leaves errors in the queue, which other tests expect to find empty.
    ERR_clear_error();
    // The key goes before the owner it depends on. Left to the end of the scope, the two would go
    // the other way round, since `owner` was declared last.
    key.reset();
    owner.reset();
}

// The certificate and Jan's on the first token both have the id "01", so the id alone would not
// lead to the right key. The prompt has to name the second token, and the PIN that opens it is the
// second token's.
TEST_F(TokenStoreTest, TakesTheKeyOfTheCertificateOnItsOwnToken) {
    PinScript pins({{true, storetokens::kPin2}});
    StoreKey k = loadStoreKey("Druhá Držitelka", pins.callbacks());
    ASSERT_EQ(k.outcome, KeyOutcome::Loaded);
    ASSERT_EQ(pins.asked.size(), 1u);
    EXPECT_EQ(pins.asked[0].tokenLabel, storetokens::kToken2);
    const auto sig = digestSign(k.key.get(), "x");
    ASSERT_FALSE(sig.empty());
    const FoundCertificate f = findStoreCertificate("cert://Druhá", StoreLocation::CurrentUser);
    EXPECT_TRUE(verifies(f.certificate.der, "x", sig));
    // The first token's key would not verify against this certificate.
    const FoundCertificate jan = findStoreCertificate("cert://Jan", StoreLocation::CurrentUser);
    EXPECT_FALSE(verifies(jan.certificate.der, "x", sig));
}

// The prompt counts show the order of the steps: an unknown subject fails before any prompt, while
// a missing key is noticed only after the login. An empty PIN is passed on and judged by the token
// like any wrong one, whereas a cancelled prompt never reaches it, so no token error is reported.
TEST_F(TokenStoreTest, GivesNoKeyAndSaysWhy) {
    struct Case {
        const char* subject;
        std::vector<std::pair<bool, std::string>> answers;
        KeyOutcome outcome;
        size_t prompts;
        const char* tokenSaid;  // nullptr: the token was not asked or said nothing
    } const cases[] = {
        {"Jan Novák", {{true, "0000"}}, KeyOutcome::WrongPin, 1, "CKR_PIN_INCORRECT"},
        {"Jan Novák", {{true, ""}}, KeyOutcome::WrongPin, 1, "CKR_PIN_INCORRECT"},
        {"Jan Novák", {{false, ""}}, KeyOutcome::Cancelled, 1, nullptr},
        {"Bez Klíče", {{true, storetokens::kPin1}}, KeyOutcome::NoKey, 1, nullptr},
        {"Nikdo takový", {}, KeyOutcome::NoCertificate, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subject) + " " + (c.tokenSaid ? c.tokenSaid : "-"));
        PinScript pins(c.answers);
        const StoreKey k = loadStoreKey(c.subject, pins.callbacks());
        EXPECT_EQ(k.outcome, c.outcome);
        EXPECT_FALSE(k.key);
        // The owner has to be empty as well, so a failed load holds nothing on the token.
        EXPECT_FALSE(k.owner);
        EXPECT_EQ(pins.asked.size(), c.prompts);
        EXPECT_EQ(k.error.reported, c.tokenSaid != nullptr);
        // The name is empty exactly when no token error was reported.
        EXPECT_EQ(k.error.name, c.tokenSaid ? c.tokenSaid : "");
    }
    // A wrong PIN did not spoil the token for the right one.
    PinScript pins({{true, storetokens::kPin1}});
    // Also shows that the errors of the failed loads above do not leak into a later one.
    EXPECT_EQ(loadStoreKey("Jan Novák", pins.callbacks()).outcome, KeyOutcome::Loaded);
}

// The lookup goes by the certificate itself and not by its subject. Each of the two gets its own
// key, and the expired one loads as well, since validity plays no part here.
TEST_F(TokenStoreTest, FindsAndLoadsExactlyTheChosenCertificateOfOneSubject) {
    // 04 (expired) and 05 (valid) share a subject and have different keys.
    StoreCertificate expired, valid;
    for (const StoreCertificate& c : readStore().certificates) {
        if (c.tokenLabel != storetokens::kToken1 || c.id.size() != 1) continue;
        // Copied, because the listing lives only as long as the loop.
        if (c.id[0] == 0x04) expired = c;
        if (c.id[0] == 0x05) valid = c;
    }
    ASSERT_FALSE(expired.der.empty());
    ASSERT_FALSE(valid.der.empty());
    ASSERT_EQ(expired.subjectText, valid.subjectText);

    for (const StoreCertificate* chosen : {&valid, &expired}) {
        const FoundCertificate f = findChosenCertificate(*chosen);
        ASSERT_TRUE(f.found);
        EXPECT_EQ(f.certificate.der, chosen->der);
        PinScript pins({{true, storetokens::kPin1}});
        StoreKey k = loadStoreKey(*chosen, pins.callbacks());
        ASSERT_EQ(k.outcome, KeyOutcome::Loaded);
        const auto sig = digestSign(k.key.get(), "data");
        ASSERT_FALSE(sig.empty());
        EXPECT_TRUE(verifies(chosen->der, "data", sig));
        const StoreCertificate& other = chosen == &valid ? expired : valid;
        // The cross-check gives the test its force: a signature that also verified against the
        // twin would not show which key was used.
        EXPECT_FALSE(verifies(other.der, "data", sig));
    }

    // A choice the store no longer holds finds nothing rather than a namesake.
    struct Case {
        const char* what;
        StoreCertificate chosen;
    } cases[] = {
        {"other token", valid}, {"other id", valid}, {"other encoding", valid}, {"none", {}}};
    // Each of the first three rows spoils one field, the token, the id or a single bit of the
    // encoding, and leaves the others right. All three therefore have to match, and the search
    // fails before a PIN is asked. The last row is an empty choice.
    cases[0].chosen.tokenLabel = storetokens::kToken2;
    cases[1].chosen.id = {0x06};
    cases[2].chosen.der.back() ^= 1;
    for (const Case& c : cases) {
        EXPECT_FALSE(findChosenCertificate(c.chosen).found) << c.what;
        PinScript pins({{true, storetokens::kPin1}});
        EXPECT_EQ(loadStoreKey(c.chosen, pins.callbacks()).outcome, KeyOutcome::NoCertificate)
            << c.what;
        EXPECT_TRUE(pins.asked.empty());
    }
}

// The first argument says that one try is left, the second that the PIN is locked. Only the first
// without the second gives a warning.
TEST(PinLastTry, FollowsTheTokenFlags) {
    // SoftHSM never sets CKF_USER_PIN_FINAL_TRY, so the flags are given here.
    EXPECT_TRUE(pinOnLastTry(true, false));
    EXPECT_FALSE(pinOnLastTry(false, false));
    EXPECT_FALSE(pinOnLastTry(true, true));  // locked already: no try is left to warn about
    EXPECT_FALSE(pinOnLastTry(false, true));
}

// The key signs only after a second prompt, marked forSigning. A wrong PIN or a cancelled prompt
// there leaves the signature empty, although the login itself went through.
TEST_F(TokenStoreTest, KeyWantingItsPinForEveryUseAsksAgainWhenSigning) {
    struct Case {
        std::pair<bool, std::string> atSigning;
        bool signs;
    } const cases[] = {
        {{true, storetokens::kPin1}, true},
        {{true, "0000"}, false},
        {{false, ""}, false},
    };
    const FoundCertificate f =
        findStoreCertificate("cert://Kvalifikovaný", StoreLocation::CurrentUser);
    ASSERT_TRUE(f.found);
    for (const Case& c : cases) {
        // The first answer is for the login, the second for the signature. Script and key are made
        // anew in each round, so a refused signature does not reach into the next one.
        PinScript pins({{true, storetokens::kPin1}, c.atSigning});
        StoreKey k = loadStoreKey("Kvalifikovaný Podpis", pins.callbacks());
        ASSERT_EQ(k.outcome, KeyOutcome::Loaded);
        ASSERT_EQ(pins.asked.size(), 1u);
        const auto sig = digestSign(k.key.get(), "data");
        // The refused rows leave errors in the queue; cleared before the next round loads a key.
        ERR_clear_error();
        // Fatal, because the lines below read the second request.
        ASSERT_EQ(pins.asked.size(), 2u);
        EXPECT_TRUE(pins.asked[1].forSigning);
        EXPECT_EQ(pins.asked[1].certificateName, "Kvalifikovaný Podpis");
        EXPECT_EQ(pins.asked[1].tokenLabel, storetokens::kToken1);
        EXPECT_EQ(!sig.empty(), c.signs) << c.atSigning.second;
        if (c.signs) {
            EXPECT_TRUE(verifies(f.certificate.der, "data", sig));
        }
    }
}

TEST_F(TokenStoreTest, OnePinForTheKeysLifeWhenTheCallerAsksForIt) {
    // A batch keeps the login PIN for a key that wants it at every use; the
    // window asks at every use. Either way an ordinary key asks once.
    struct Case {
        const char* subject;
        bool keepPin;
        size_t prompts;  // after two signatures
    } const cases[] = {
        {"Kvalifikovaný Podpis", true, 1},
        {"Kvalifikovaný Podpis", false, 3},
        {"Jan Novák, NTRCZ-12345678", true, 1},
        {"Jan Novák, NTRCZ-12345678", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subject) + (c.keepPin ? " kept" : " asked"));
        const FoundCertificate f =
            findStoreCertificate(std::string("cert://") + c.subject, StoreLocation::CurrentUser);
        ASSERT_TRUE(f.found);
        // Enough answers for the row with the most prompts, so a surplus prompt shows in the count
        // and not as a failed signature.
        PinScript pins(
            {{true, storetokens::kPin1}, {true, storetokens::kPin1}, {true, storetokens::kPin1}});
        KeyCallbacks callbacks = pins.callbacks();
        callbacks.keepPinForEveryUse = c.keepPin;
        // Moving the callbacks is fine: the function inside still points to `pins`, which outlives
        // the key.
        StoreKey k = loadStoreKey(c.subject, std::move(callbacks));
        ASSERT_EQ(k.outcome, KeyOutcome::Loaded);
        for (const char* data : {"první", "druhý"}) {
            const auto sig = digestSign(k.key.get(), data);
            // Both signatures have to verify, so a kept PIN is shown to work beyond the first use.
            EXPECT_TRUE(verifies(f.certificate.der, data, sig)) << data;
        }
        ASSERT_EQ(pins.asked.size(), c.prompts);
        EXPECT_FALSE(pins.asked[0].forSigning);
        for (size_t i = 1; i < pins.asked.size(); ++i) EXPECT_TRUE(pins.asked[i].forSigning);
    }
}

// Asks about each key while Jan's is loaded and logged in on the same token. An id without a key
// gives Unknown, distinct from a clear No.
TEST_F(TokenStoreTest, KnowsWhichKeysWantTheirPinAtEveryUse) {
    PinScript pins({{true, storetokens::kPin1}});
    StoreKey jan = loadStoreKey("Jan Novák", pins.callbacks());
    ASSERT_EQ(jan.outcome, KeyOutcome::Loaded);
    // A second handle on the default module, opened beside the one that Jan's key uses.
    const std::shared_ptr<Module> module = openModule(defaultStoreModule());
    ASSERT_TRUE(module);
    struct Case {
        unsigned char id;
        EveryUse answer;
    } const cases[] = {
        {0x01, EveryUse::No},
        {0x09, EveryUse::Yes},
        {0x08, EveryUse::Unknown},  // no key of that id
    };
    for (const Case& c : cases) {
        PKCS11_SLOT* slot = nullptr;
        // Finds the slot through a certificate with the wanted id, so even the id without a key
        // needs a certificate on the token. Label and id are both compared, because an id can
        // occur on both tokens.
        for (TokenCertificate& tc : tokenCertificates(*module))
            if (tc.info.tokenLabel == storetokens::kToken1 && tc.info.id == std::vector{c.id})
                slot = tc.slot;
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(pinAtEveryUse(*module, *slot, {c.id}), c.answer) << int(c.id);
    }
    // Asking beside libp11 left its session and login as they were.
    const FoundCertificate f = findStoreCertificate("cert://Jan Novák", StoreLocation::CurrentUser);
    // Jan's key still signs and no further prompt was recorded, so the query neither logged the
    // token out nor used up the login.
    EXPECT_TRUE(verifies(f.certificate.der, "data", digestSign(jan.key.get(), "data")));
    EXPECT_EQ(pins.asked.size(), 1u);
}

// Both keys are on the same token and their lifetimes overlap, so the second load meets a token
// that is already logged in.
TEST_F(TokenStoreTest, AKeyLoadedWhileAnotherLivesStillAsksForItsSigningPin) {
    // The handler loads the new key before it lets the old one go.
    PinScript first({{true, storetokens::kPin1}});
    StoreKey earlier = loadStoreKey("Jan Novák", first.callbacks());
    ASSERT_EQ(earlier.outcome, KeyOutcome::Loaded);

    PinScript pins({{true, storetokens::kPin1}, {true, storetokens::kPin1}});
    StoreKey k = loadStoreKey("Kvalifikovaný Podpis", pins.callbacks());
    ASSERT_EQ(k.outcome, KeyOutcome::Loaded);
    // Released before signing, so letting the old key go must not end the login that the new one
    // relies on.
    earlier = StoreKey{};
    const auto sig = digestSign(k.key.get(), "data");
    EXPECT_FALSE(sig.empty());
    // One prompt for the login and one for the signature: neither was saved by the login the
    // earlier key had made.
    EXPECT_EQ(pins.asked.size(), 2u);
}

// The callback removes the tokens and then hands over the right PIN, so the failure cannot be put
// down to the PIN. The outcome is accordingly LoginFailed and not WrongPin.
TEST(TokenStoreFreshTest, ATokenPulledWhileThePinIsTypedFailsTheLoginWithItsAnswer) {
    initCryptoLibrary();
    SoftHsm hsm;
    hsm.initToken("Nový token", "1111");
    testcerts::CertRecipe recipe;
    recipe.subject = {{"CN", "Nový"}, {"organizationIdentifier", "NTRCZ-7"}};
    auto cert = testcerts::makeCert(recipe, testcerts::sharedKey());
    hsm.importCerts("Nový token", "1111", {{cert.get(), "01"}});
    hsm.importKey("Nový token", "1111", testcerts::sharedKey(), "01");
    KeyCallbacks callbacks;
    callbacks.askPin = [&hsm](const PinRequest&, SecretBytes& pin) {
        // Runs inside loadStoreKey(), after the certificate was found and before the login, which
        // is the moment the test is about.
        hsm.clear();
        pin.assign("1111", 4);
        return true;
    };
    const StoreKey k = loadStoreKey("Nový", callbacks);
    EXPECT_EQ(k.outcome, KeyOutcome::LoginFailed);
    EXPECT_FALSE(k.key);
    EXPECT_TRUE(k.error.reported);
    EXPECT_EQ(k.error.name, "CKR_GENERAL_ERROR");
    EXPECT_EQ(ERR_peek_error(), 0u) << "the token's answer was taken from the queue";
}

TEST(TokenErrorTest, TakesTheTokensAnswerOnlyFromLibp11sLibraryOfThem) {
    // libp11 files a token's return value under a library code it gets at run
    // time, the value as the reason; other libraries use the same numbers.
    const int tokenLibrary = ERR_get_CKR_code();
    // The rows raise equal numbers under both codes and make sense only if the codes differ.
    ASSERT_NE(tokenLibrary, ERR_LIB_PKCS7);
    struct Raised {
        int library;
        int reason;
    };
    struct Case {
        const char* what;
        // Raised in this order, so the last is the newest. The token's answer is found even under
        // a later error of another library, and of two answers the newer counts.
        std::vector<Raised> queue;
        bool reported;
        const char* name;
    } const cases[] = {
        {"the token's answer", {{tokenLibrary, 0xA0}}, true, "CKR_PIN_INCORRECT"},
        {"another library's reason of that number", {{ERR_LIB_PKCS7, 0xA0}}, false, ""},
        {"a later failure of another library",
         {{tokenLibrary, 0x30}, {ERR_LIB_PKCS7, 0xA4}},
         true,
         "CKR_DEVICE_ERROR"},
        {"the newest of two answers",
         {{tokenLibrary, 0xA0}, {tokenLibrary, 0xA4}},
         true,
         "CKR_PIN_LOCKED"},
        {"a value without a name", {{tokenLibrary, 0x4242}}, true, "0x00004242"},
        {"nothing", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        for (const Raised& r : c.queue) ERR_raise(r.library, r.reason);
        const TokenError e = takeTokenError();
        EXPECT_EQ(e.reported, c.reported);
        EXPECT_EQ(e.name, c.name);
        // The whole queue is emptied, other libraries' errors included and also when nothing is
        // reported, so an old answer cannot be taken for a later failure's.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// The store is read before and after a token appears within one process, so a reading must not
// rely on what an earlier one found.
TEST(TokenStoreFreshTest, ReadsTokensAddedSinceTheLastReading) {
    initCryptoLibrary();
    SoftHsm hsm;
    // A store without any certificate counts as opened; being empty is not a failure.
    EXPECT_TRUE(readStore().opened);
    EXPECT_TRUE(readStore().certificates.empty());
    hsm.initToken("Nový token", "1111");
    testcerts::CertRecipe recipe;
    recipe.subject = {{"CN", "Nový"}, {"organizationIdentifier", "NTRCZ-7"}};
    auto cert = testcerts::makeCert(recipe, testcerts::sharedKey());
    hsm.importCerts("Nový token", "1111", {{cert.get(), "01"}});
    const StoreListing store = readStore();
    ASSERT_EQ(store.certificates.size(), 1u);
    EXPECT_EQ(store.certificates[0].subjectText, "Nový, NTRCZ-7");
    EXPECT_EQ(store.certificates[0].tokenLabel, "Nový token");
}

}  // namespace
