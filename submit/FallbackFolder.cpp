#include "submit/FallbackFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const size_t slash = basePath.find_last_of('/');
    std::string name = slash == std::string::npos ? basePath : basePath.substr(slash + 1);
    if (name.size() > kMaxNameStart) {
        size_t cut = kMaxNameStart;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    if (name.empty() || name[0] == '.') name = "podani" + name;
    return name;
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

KeptFile keepInFallbackFolder(const std::string& basePath, const std::string& kind,
                              const std::string& ext, const std::string& bytes,
                              const std::string& id) {
    KeptFile kept;
    const std::string folder = fallbackFolder();
    if (folder.empty()) {
        kept.errorCode = ENOENT;
        kept.error = std::string("HOME: ") + std::strerror(ENOENT);
        return kept;
    }
    if (const int made = makeFolders(folder)) {
        kept.errorCode = made;
        kept.error = folder + ": " + std::strerror(made);
        return kept;
    }
    return keepUnderOwnName(folder + "/" + nameStart(basePath) + kind, ext, bytes, id, 0600);
}
