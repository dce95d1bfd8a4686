// What the PKCS#12 tests share: a fresh folder to write files into, and a
// certificate of the shared test key to put in them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/err.h>

#include "common/CryptoInit.h"
#include "common/Ossl.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCerts.h"

class Pkcs12FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initCryptoLibrary());
        cert = testcerts::makeCert({}, testcerts::sharedKey());
    }

    std::string write(const std::string& name, const std::vector<unsigned char>& bytes) {
        const std::string path = dir.file(name);
        writeBytes(path, bytes);
        return path;
    }

    // Every reason the library queued, as text.
    static std::string drainErrors() {
        std::string all;
        char buf[256];
        while (const unsigned long e = ERR_get_error()) {
            ERR_error_string_n(e, buf, sizeof buf);
            all += buf;
            all += '\n';
        }
        return all;
    }

    TempDir dir;
    ossl::X509Ptr cert;
};
