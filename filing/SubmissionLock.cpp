#include "filing/SubmissionLock.h"

#include <string_view>

#include <dirent.h>

#include <openssl/sha.h>

#include "common/ParentFolder.h"
#include "sign/BasePath.h"

namespace {
// The longest file name the usual Linux file systems take.
constexpr size_t kMaxNameBytes = 255;
constexpr std::string_view kLockSuffix = ".tarnovel-lock";
constexpr std::string_view kHashedLockPrefix = ".tarnovel-lock-";
}  // namespace

std::string lockPathFor(const std::string& xmlPath) {
    const std::string base = basePath(xmlPath);
    const std::string folder = folderPrefix(base);
    const std::string name = fileName(base);
    // Hidden, so that a glob such as "sign *" never takes it for a submission.
    const std::string lock = "." + name + std::string(kLockSuffix);
    if (lock.size() <= kMaxNameBytes) return folder + lock;
    // A name near the file system's limit: the lock must not be what fails.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string short_(kHashedLockPrefix);
    for (size_t i = 0; i < 16; ++i) short_ += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return folder + short_;
}

FileLock lockSubmission(const std::string& xmlPath) {
    const std::string path = lockPathFor(xmlPath);
    FileLock lock = FileLock::acquire(path);
    if (!lock.locked()) return lock;
    // A program killed while it held a lock leaves its empty file behind:
    // the next one in the folder clears such files away.
    DIR* dir = opendir(parentFolder(path).c_str());
    if (!dir) return lock;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        const bool ours =
            name.size() > kLockSuffix.size() + 1 && name[0] == '.' &&
            name.compare(name.size() - kLockSuffix.size(), kLockSuffix.size(), kLockSuffix) == 0;
        const bool hashed = name.rfind(kHashedLockPrefix, 0) == 0;
        const std::string candidate = folderPrefix(path) + name;
        if ((ours || hashed) && candidate != path) FileLock::removeIfStale(candidate);
    }
    closedir(dir);
    return lock;
}
