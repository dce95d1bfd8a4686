// Real SoftHSM2 tokens in a temporary folder, for the tests of the personal
// store. The process's SOFTHSM2_CONF points at this folder's configuration
// while the object lives; the store reads the tokens through p11-kit's proxy.
#pragma once

#include <string>
#include <vector>

#include "common/Ossl.h"
#include "tests/support/TempDir.h"

class SoftHsm {
public:
    SoftHsm();
    ~SoftHsm();
    SoftHsm(const SoftHsm&) = delete;
    SoftHsm& operator=(const SoftHsm&) = delete;

    void initToken(const std::string& label, const std::string& pin);
    // A sensitive, non-extractable private key under the given hex id.
    void importKey(const std::string& token, const std::string& pin, EVP_PKEY* key,
                   const std::string& hexId, bool alwaysAuthenticate = false);
    void importCert(const std::string& token, const std::string& pin, X509* cert,
                    const std::string& hexId, const std::string& label = "cert");
    // Several certificates in one session (faster than one by one).
    struct CertObject {
        X509* cert;
        std::string hexId;
    };
    void importCerts(const std::string& token, const std::string& pin,
                     const std::vector<CertObject>& certs);
    // Removes every token (the configuration stays in force).
    void clear();
    // The folder SoftHSM keeps its tokens in, one subfolder each.
    std::string tokenFolder() const { return dir_.file("tokens"); }

    // SoftHSM's own module, for setting tokens up without p11-kit.
    static const char* module();

private:
    void run(const std::string& command);
    TempDir dir_;
    std::string oldConf_;
    bool hadConf_ = false;
    int files_ = 0;
};

// The token set most store tests share. Token "Osobní token" (PIN 1234),
// objects by id:
//   01 "Jan Novák", NTRCZ-12345678 in the subject, with key
//   02 NTR in the issuer alone (issued by "Testovací CA NTR")
//   03 "ntrcz" in lower case only
//   04, 05 one subject "Dvojí Držitel, NTRCZ-22222222": 04 expired with the second
//          key, 05 valid with the shared key
//   06 not valid before tomorrow, with key
//   07 a common name of 150 characters
//   08 no key
//   09 key wanting its PIN for every use
//   0a no common name ("CZ, Úřad NTR")
// Token "Druhý token" (PIN 4321): 01 "Druhá Držitelka", NTRCZ-66666666, with its own key.
namespace storetokens {
constexpr const char* kToken1 = "Osobní token";
constexpr const char* kPin1 = "1234";
constexpr const char* kToken2 = "Druhý token";
constexpr const char* kPin2 = "4321";
std::string longCommonName();  // 150 characters, "NTR" among them
// The second token's key (the first token's keys are testcerts::sharedKey()).
EVP_PKEY* secondKey();
void build(SoftHsm& hsm);
// For a test suite's set-up and tear-down: one shared token set per suite.
void setUpShared();
void tearDownShared();
}  // namespace storetokens
