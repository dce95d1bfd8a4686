#include "submit/FallbackFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/sha.h>

#include "common/ParentFolder.h"
#include "common/UniqueFd.h"

namespace {
// Room for the kind, a long number and a counter within any NAME_MAX.
constexpr size_t kMaxNameStart = 120;

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return {};
}

// The submission's file name, cut at a character boundary when long.
std::string nameStart(const std::string& basePath) {
    std::string name = fileName(basePath);
    if (name.size() > kMaxNameStart) {
        size_t cut = kMaxNameStart;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    if (name.empty() || name[0] == '.') name = "podani" + name;
    return name;
}

// A short mark of the submission's full path: two submissions of one name in
// different folders keep their answers apart, and each finds its own again.
std::string pathTag(const std::string& basePath) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(basePath.data()), basePath.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string tag;
    for (size_t i = 0; i < 4; ++i) tag += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    return tag;
}

// The last resort beside the user's own data folder: a folder of the user's
// in the temporary files, used only when it is truly theirs and private.
std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string root = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string mine = root + "/tarnovel-" + std::to_string(getuid());
    if (mkdir(mine.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (lstat(mine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0077) != 0)
        return {};
    return mine + "/potvrzeni";
}

// Makes each missing folder of path, private to the user; 0 or errno.
int makeFolders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0700) == 0) {
            // The new folder's name is on disk before anything is kept in it.
            const std::string parent = folder.substr(0, folder.find_last_of('/'));
            const UniqueFd dir(
                ::open(parent.empty() ? "/" : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!dir || fsync(dir.get()) != 0) return errno ? errno : EIO;
            continue;
        }
        if (errno != EEXIST) return errno;
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    return 0;
}
}  // namespace

std::string fallbackFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is to be ignored.
    std::string root = data && data[0] == '/' ? data : std::string();
    if (root.empty()) {
        const std::string home = homeFolder();
        if (home.empty()) return {};
        root = home + "/.local/share";
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root + "/tarnovel/potvrzeni";
}

std::vector<std::string> fallbackFolders() {
    std::vector<std::string> folders;
    if (std::string own = fallbackFolder(); !own.empty()) folders.push_back(std::move(own));
    if (std::string last = temporaryFolder(); !last.empty()) folders.push_back(std::move(last));
    return folders;
}

std::string fallbackNamePrefix(const std::string& basePath) {
    return nameStart(basePath) + "-" + pathTag(basePath);
}

KeptFile keepInFallbackFolder(const std::string& basePath, const std::string& kind,
                              const std::string& ext, const std::string& bytes,
                              const std::string& id) {
    KeptFile kept;
    kept.errorCode = ENOENT;
    kept.error = std::string("HOME: ") + std::strerror(ENOENT);
    for (const std::string& folder : fallbackFolders()) {
        if (const int made = makeFolders(folder)) {
            kept.errorCode = made;
            kept.error = folder + ": " + std::strerror(made);
            continue;
        }
        kept = keepUnderOwnName(folder + "/" + fallbackNamePrefix(basePath) + kind, ext, bytes, id,
                                0600);
        if (kept.ok) return kept;
    }
    return kept;
}

std::vector<std::string> fallbackAnswersOf(const std::string& basePath) {
    std::vector<std::string> found;
    const std::string prefix = fallbackNamePrefix(basePath) + "-";
    for (const std::string& folder : fallbackFolders()) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                found.push_back(folder + "/" + e->d_name);
        closedir(dir);
    }
    return found;
}
