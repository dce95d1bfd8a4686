// Reading back what signing wrote: the signature file as OpenSSL parses it,
// ZIP archives as libzip and their raw central directory show them, and a
// full disk for this process.
#pragma once

#include <csignal>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "common/Ossl.h"

namespace signcheck {

// What a signature file holds, checked and taken apart with OpenSSL.
struct SignatureFile {
    bool parsedAsDer = false;  // whole file is one DER PKCS#7, nothing after it
    bool signedData = false;
    bool verifies = false;                      // PKCS7_verify against the signer's certificate
    std::vector<std::string> digestAlgorithms;  // short names
    int certificateCount = -1;
    bool certificateIsSigner = false;
    int crlCount = -1;
    int signerInfoCount = -1;
    std::string signerDigest;
    std::vector<std::string> signedAttributes;  // short names, in order
    bool signingTimeIsUtc = false;
    bool detached = true;
    std::vector<unsigned char> content;  // the embedded bytes
};
SignatureFile readSignature(const std::string& path, X509* signer);

// `openssl cms -verify` on the file; returns the content it wrote out, or
// nothing when the command failed.
bool verifyWithOpensslCommand(const std::string& path, std::vector<unsigned char>& content);

// The signature the library's own PKCS#7 signer makes over `content` (read
// to its end) with the given signing time, as DER: embedded content, or
// detached when `detached` (the content then only passes the digest).
// Empty when signing fails.
std::vector<unsigned char> librarySignature(X509* cert, EVP_PKEY* key, BIO* content,
                                            std::time_t signingTime, bool detached = false);

struct ZipEntry {
    std::vector<unsigned char> data;  // read back through libzip
    int method = -1;                  // from the central directory
    int flags = -1;                   // general purpose bits
};
// Entries by name in central-directory order; `names` keeps duplicates.
struct ZipContents {
    bool opened = false;
    std::vector<std::string> names;
    std::map<std::string, ZipEntry> entries;
};
ZipContents readZip(const std::string& path);
// Makes an archive with the given entries (stored as given, deflated at level 6).
void makeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& entries);

// Names in a folder, sorted (shows leftover temporary files).
std::vector<std::string> listFolder(const std::string& dir);

// Makes writes beyond `bytes` fail as on a full disk, for this process only.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace signcheck
