/*
 * Sets up throwaway SoftHSM2 tokens and fills them with the keys and certificates that tests look
 * for. Constructing the object writes a configuration and points the environment at it, so it must
 * exist before any token command runs. Tokens come first, then objects, since every import finds
 * its token by label and logs in with its PIN. Keys and single certificates go through
 * command-line tools, while batches of certificates go through libp11 within this process. The
 * shared set is built once and held until its tear-down.
 */
#include "tests/platform/SoftHsm.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

#include <libp11.h>
#include <openssl/err.h>

#include <gtest/gtest.h>

#include "common/CryptoInit.h"
#include "tests/support/TestCerts.h"

const char* SoftHsm::module() {
    return SOFTHSM2_MODULE;
}

SoftHsm::SoftHsm() {
    // The value is copied because the later setenv may invalidate the pointer getenv returned. The
    // flag tells a variable set to nothing from one not set at all.
    if (const char* old = std::getenv("SOFTHSM2_CONF")) {
        hadConf_ = true;
        oldConf_ = old;
    }
    mkdir(dir_.file("tokens").c_str(), 0700);
    writeText(dir_.file("softhsm2.conf"), "directories.tokendir = " + dir_.file("tokens") +
                                              "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", dir_.file("softhsm2.conf").c_str(), 1);
}

SoftHsm::~SoftHsm() {
    if (hadConf_)
        setenv("SOFTHSM2_CONF", oldConf_.c_str(), 1);
    else
        unsetenv("SOFTHSM2_CONF");
}

// The command goes through the shell, so labels, which callers put in single quotes, must not
// contain one, and PINs and paths go in unquoted. Any status but zero throws.
void SoftHsm::run(const std::string& command) {
    const std::string full = command + " >" + dir_.file("out.txt") + " 2>&1";
    if (std::system(full.c_str()) != 0)
        throw std::runtime_error("token setup failed: " + command + "\n" +
                                 std::string(readBytes(dir_.file("out.txt")).begin(),
                                             readBytes(dir_.file("out.txt")).end()));
}

// With --free the tool takes a free slot, so a second call adds a token and does not overwrite the
// first.
void SoftHsm::initToken(const std::string& label, const std::string& pin) {
    run("softhsm2-util --init-token --free --label '" + label + "' --pin " + pin +
        " --so-pin 87654321");
}

void SoftHsm::importKey(const std::string& token, const std::string& pin, EVP_PKEY* key,
                        const std::string& hexId, bool alwaysAuthenticate) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_PrivateKey allocates the buffer itself and leaves der at its
    // start, so der can be both the range to write and the pointer to free.
    const int len = i2d_PrivateKey(key, &der);
    if (len <= 0) throw std::runtime_error("key encoding failed");
    ossl::OsslBytesPtr owned(der);
    // The counter is shared with importCert, so the files are obj0.der, obj1.der and so on, and
    // none overwrites another.
    const std::string path = dir_.file("obj" + std::to_string(files_++) + ".der");
    writeBytes(path, std::vector<unsigned char>(der, der + len));
    run(std::string("pkcs11-tool --module ") + module() + " --token-label '" + token +
        "' --login --pin " + pin + " --write-object " + path + " --type privkey --sensitive --id " +
        hexId + " --label key" + hexId + (alwaysAuthenticate ? " --always-auth" : ""));
}

void SoftHsm::importCert(const std::string& token, const std::string& pin, X509* cert,
                         const std::string& hexId, const std::string& label) {
    const std::string path = dir_.file("obj" + std::to_string(files_++) + ".der");
    writeBytes(path, testcerts::toDer(cert));
    run(std::string("pkcs11-tool --module ") + module() + " --token-label '" + token +
        "' --login --pin " + pin + " --write-object " + path + " --type cert --id " + hexId +
        " --label '" + label + "'");
}

void SoftHsm::importCerts(const std::string& token, const std::string& pin,
                          const std::vector<CertObject>& certs) {
    // Straight to SoftHSM's module, finished before anything reads the tokens.
    struct Ctx {
        PKCS11_CTX* ctx = PKCS11_CTX_new();
        bool loaded = false;
        PKCS11_SLOT* slots = nullptr;
        unsigned int count = 0;
        // Runs on the throws below too. The order matters: slots are released while the module is
        // still loaded, and the context is freed last.
        ~Ctx() {
            if (slots) PKCS11_release_all_slots(ctx, slots, count);
            if (loaded) PKCS11_CTX_unload(ctx);
            PKCS11_CTX_free(ctx);
        }
    } c;
    if (PKCS11_CTX_load(c.ctx, module()) != 0) throw std::runtime_error("cannot load SoftHSM");
    c.loaded = true;
    if (PKCS11_enumerate_slots(c.ctx, &c.slots, &c.count) != 0)
        throw std::runtime_error("no slots");
    PKCS11_SLOT* slot = nullptr;
    for (unsigned int i = 0; i < c.count && !slot; ++i)
        if (c.slots[i].token && c.slots[i].token->initialized &&
            std::string(c.slots[i].token->label) == token)
            slot = &c.slots[i];
    if (!slot) throw std::runtime_error("no token " + token);
    // The 1 asks for a read-write session, which storing needs, and the 0 logs in as the user, not
    // the security officer.
    if (PKCS11_open_session(slot, 1) != 0 || PKCS11_login(slot, 0, pin.c_str()) != 0)
        throw std::runtime_error("cannot log in to " + token);
    for (const CertObject& o : certs) {
        std::vector<unsigned char> id;
        // Two hex digits make one byte: "0a" gives the single byte 10. An odd last digit would be
        // dropped.
        for (size_t i = 0; i + 2 <= o.hexId.size(); i += 2)
            id.push_back(static_cast<unsigned char>(std::stoi(o.hexId.substr(i, 2), nullptr, 16)));
        char label[] = "cert";
        if (PKCS11_store_certificate(slot->token, o.cert, label, id.data(), id.size(), nullptr) !=
            0)
            throw std::runtime_error("cannot store certificate " + o.hexId);
    }
    ERR_clear_error();
}

void SoftHsm::clear() {
    run("rm -rf " + dir_.file("tokens") + " && mkdir " + dir_.file("tokens"));
}

namespace storetokens {

std::string longCommonName() {
    std::string name = "Žluťoučký kůň NTR";
    while (name.size() < 400) name += " úpěl ďábelské ódy";
    // Cut to 150 characters (not bytes).
    size_t chars = 0, i = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops on the
    // first byte of character 151, so the cut never splits one. The characters used take at most
    // two bytes, so 400 bytes hold at least 200 of them.
    for (; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        if (chars == 150) break;
        ++chars;
    }
    return name.substr(0, i);
}

EVP_PKEY* secondKey() {
    // Never freed, as testcerts::sharedKey(): the library may be torn down first.
    static EVP_PKEY* const key = testcerts::makeRsaKey().release();
    return key;
}

// Needs two free labels, so it is meant for a fresh or cleared set. certs1 holds bare pointers, so
// each certificate's owner must stay in scope until importCerts has run.
void build(SoftHsm& hsm) {
    using testcerts::CertRecipe;
    using testcerts::makeCert;
    EVP_PKEY* key = testcerts::sharedKey();
    std::vector<SoftHsm::CertObject> certs1;
    hsm.initToken(kToken1, kPin1);
    hsm.initToken(kToken2, kPin2);

    auto self = [&](std::vector<testcerts::NameEntry> subject, long serial) {
        CertRecipe recipe;
        recipe.subject = std::move(subject);
        recipe.serial = serial;
        return recipe;
    };
    const char* orgId = "organizationIdentifier";

    auto c01 = makeCert(self({{"CN", "Jan Novák"}, {orgId, "NTRCZ-12345678"}}, 1), key);
    certs1.push_back({c01.get(), "01"});
    // A key belongs to a certificate by having the same id on the same token. One key pair is
    // stored again under 05, 06 and 09.
    hsm.importKey(kToken1, kPin1, key, "01");

    CertRecipe caSpec = self({{"CN", "Testovací CA NTR"}, {"O", "Certifikační autorita"}}, 100);
    auto ca = makeCert(caSpec, key);
    auto c02 = makeCert(self({{"CN", "Eva Svobodová"}, {"O", "Firma"}}, 2), key, ca.get(), key);
    certs1.push_back({c02.get(), "02"});

    auto c03 = makeCert(self({{"CN", "Petr Malý"}, {orgId, "ntrcz-11111111"}}, 3), key);
    certs1.push_back({c03.get(), "03"});

    CertRecipe expired = self({{"CN", "Dvojí Držitel"}, {orgId, "NTRCZ-22222222"}}, 4);
    // From 400 days back to one hour ago.
    expired.notBeforeOffset = -400L * 24 * 3600;
    expired.notAfterOffset = -3600;
    // Last year's certificate keeps its own key, as a renewal leaves it.
    auto c04 = makeCert(expired, secondKey());
    certs1.push_back({c04.get(), "04"});
    hsm.importKey(kToken1, kPin1, secondKey(), "04");
    auto c05 = makeCert(self({{"CN", "Dvojí Držitel"}, {orgId, "NTRCZ-22222222"}}, 5), key);
    certs1.push_back({c05.get(), "05"});
    hsm.importKey(kToken1, kPin1, key, "05");

    CertRecipe future = self({{"CN", "Budoucí Držitel"}, {orgId, "NTRCZ-33333333"}}, 6);
    future.notBeforeOffset = 24L * 3600;
    auto c06 = makeCert(future, key);
    certs1.push_back({c06.get(), "06"});
    hsm.importKey(kToken1, kPin1, key, "06");

    auto c07 = makeCert(self({{"CN", longCommonName(), V_ASN1_UTF8STRING}}, 7), key);
    certs1.push_back({c07.get(), "07"});

    auto c08 = makeCert(self({{"CN", "Bez Klíče"}, {orgId, "NTRCZ-44444444"}}, 8), key);
    certs1.push_back({c08.get(), "08"});

    auto c09 = makeCert(self({{"CN", "Kvalifikovaný Podpis"}, {orgId, "NTRCZ-55555555"}}, 9), key);
    certs1.push_back({c09.get(), "09"});
    hsm.importKey(kToken1, kPin1, key, "09", true);

    auto c0a = makeCert(self({{"C", "CZ"}, {"O", "Úřad NTR"}}, 10), key);
    certs1.push_back({c0a.get(), "0a"});

    EVP_PKEY* key2 = secondKey();
    auto c2 = makeCert(self({{"CN", "Druhá Držitelka"}, {orgId, "NTRCZ-66666666"}}, 11), key2);
    hsm.importCerts(kToken1, kPin1, certs1);
    // Id 01 is used on the first token as well; ids need to differ only within one token.
    hsm.importCerts(kToken2, kPin2, {{c2.get(), "01"}});
    hsm.importKey(kToken2, kPin2, key2, "01");
}

namespace {
std::unique_ptr<SoftHsm> shared;
}  // namespace

// Call tearDownShared before setting up again: the new object is constructed before the old one is
// destroyed, and the old destructor would then change the environment variable under it.
void setUpShared() {
    initCryptoLibrary();
    shared = std::make_unique<SoftHsm>();
    build(*shared);
}

void tearDownShared() {
    shared.reset();
}

}  // namespace storetokens
