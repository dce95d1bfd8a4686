#include "submit/TrustStore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include <openssl/x509.h>

namespace {

// What tells a file that was replaced or rewritten from the one read.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& o) const {
        return std::tie(device, inode, size, modified.tv_sec, modified.tv_nsec) ==
               std::tie(o.device, o.inode, o.size, o.modified.tv_sec, o.modified.tv_nsec);
    }
};

bool stampOf(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

// The bundle X509_STORE_set_default_paths() reads, as it finds it.
std::string systemBundle() {
    const char* fromEnvironment = std::getenv(X509_get_default_cert_file_env());
    return fromEnvironment ? fromEnvironment : X509_get_default_cert_file();
}

ossl::X509StorePtr load(const std::string& trustFile) {
    ossl::X509StorePtr store(X509_STORE_new());
    if (!store) return nullptr;
    // The system's hashed folder is looked into during each check, so roots
    // added there are found without reading again.
    const int loaded = trustFile.empty() ? X509_STORE_set_default_paths(store.get())
                                         : X509_STORE_load_file(store.get(), trustFile.c_str());
    return loaded == 1 ? std::move(store) : nullptr;
}

struct Cached {
    FileStamp stamp;
    ossl::X509StorePtr store;
};

}  // namespace

ossl::X509StorePtr trustStore(const std::string& trustFile) {
    static std::mutex lock;
    static std::map<std::string, Cached> cache;

    FileStamp stamp;
    const bool stamped = stampOf(trustFile.empty() ? systemBundle() : trustFile, stamp);
    std::lock_guard<std::mutex> hold(lock);
    auto at = cache.find(trustFile);
    if (!stamped || at == cache.end() || !(at->second.stamp == stamp)) {
        ossl::X509StorePtr fresh = load(trustFile);
        // Without a stamp there is nothing to tell a change by: not kept.
        if (!fresh || !stamped) {
            if (at != cache.end()) cache.erase(at);
            return fresh;
        }
        at = cache.insert_or_assign(trustFile, Cached{stamp, std::move(fresh)}).first;
    }
    return ossl::upRef(at->second.store.get());
}
