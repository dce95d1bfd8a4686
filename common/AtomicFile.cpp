#include "common/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ParentFolder.h"
#include "common/UniqueFd.h"

namespace {
constexpr char kHiddenPrefix[] = ".tarnovel-";
constexpr size_t kRandomChars = 6;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string hiddenName() {
    unsigned char bytes[kRandomChars];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Only uniqueness matters here, and O_EXCL or EEXIST sees to that.
        static unsigned counter = 0;
        const unsigned long seed = static_cast<unsigned long>(getpid()) * 2654435761u +
                                   static_cast<unsigned long>(time(nullptr)) + ++counter;
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string name = kHiddenPrefix;
    for (unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
    return name;
}

bool isHiddenName(const char* name) {
    const size_t prefix = sizeof kHiddenPrefix - 1;
    if (std::strncmp(name, kHiddenPrefix, prefix) != 0 ||
        std::strlen(name) != prefix + kRandomChars)
        return false;
    for (const char* c = name + prefix; *c; ++c)
        if (!std::strchr(kAlphabet, *c)) return false;
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the hidden files in folder whose writer is gone: a live writer
// holds its file's lock. Best effort; whatever cannot be removed stays.
void removeLeftovers(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (isHiddenName(entry->d_name)) names.push_back(entry->d_name);
    const int dirFd = dirfd(dir);
    for (const std::string& name : names) {
        UniqueFd fd(
            openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat held {
        }, named{};
        if (!fd || fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // Still the file we locked under that name: its writer can no longer rename it.
        if (fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named))
            unlinkat(dirFd, name.c_str(), 0);
    }
    closedir(dir);
}

// A rename that never replaces. A file system without RENAME_NOREPLACE
// gets a second name, which never replaces either, and loses the first.
bool moveNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}
}  // namespace

AtomicFile::AtomicFile(std::string targetPath, mode_t modeLimit)
    : target_(std::move(targetPath)), modeLimit_(modeLimit) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::fail(const std::string& what) {
    return failWith(errno ? errno : EIO, what);
}

bool AtomicFile::failWith(int code, const std::string& what) {
    errorCode_ = code;
    error_ = what + ": " + std::strerror(code);
    discard();
    errno = code;
    return false;
}

bool AtomicFile::open() {
    discard();
    error_.clear();
    errorCode_ = 0;
    folder_ = parentFolder(target_);
    struct stat st {};
    const bool replacing = stat(target_.c_str(), &st) == 0;
    if (replacing) {
        if (S_ISDIR(st.st_mode)) return failWith(EISDIR, target_);
        // Renaming would replace even a write-protected file; respect the protection.
        if (access(target_.c_str(), W_OK) != 0) return fail(target_);
    }
    removeLeftovers(folder_);
    // A new file is made with its final bits, which the kernel cuts by the
    // umask; a replacing one is private until it gets the old file's bits.
    const mode_t createMode = replacing ? 0600 : (0666 & modeLimit_);
    UniqueFd fd(::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode));
    if (fd) {
        procPath_ = "/proc/self/fd/" + std::to_string(fd.get());
        // Locked so that its hidden name in commit() is never taken for a
        // leftover; without /proc it could never get a name at all.
        if (access(procPath_.c_str(), F_OK) != 0 || flock(fd.get(), LOCK_EX) != 0) {
            fd.reset();
            procPath_.clear();
        }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return fail(folder_);
    }
    for (int attempt = 0; !fd && attempt < 100; ++attempt) {
        const std::string path = folder_ + "/" + hiddenName();
        UniqueFd created(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
        if (!created) {
            if (errno == EEXIST) continue;
            return fail(folder_);
        }
        // Another AtomicFile may be removing leftovers: a file whose lock it
        // took first is its to remove, and one no longer under its name is gone.
        struct stat held {
        }, named{};
        if (flock(created.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) continue;
            const int e = errno;
            unlink(path.c_str());
            return failWith(e, folder_);
        }
        if (fstat(created.get(), &held) == 0 && lstat(path.c_str(), &named) == 0 &&
            sameFile(held, named)) {
            fd = std::move(created);
            tempPath_ = path;
        }
    }
    if (!fd) return failWith(EEXIST, folder_);
    if (replacing) {
        if (st.st_uid != geteuid() || st.st_gid != getegid()) {
            // Best effort: only root may give a file to another user.
            [[maybe_unused]] const int owned = fchown(fd.get(), st.st_uid, st.st_gid);
        }
        if (fchmod(fd.get(), st.st_mode & 0777) != 0) {
            const int e = errno;
            if (!tempPath_.empty()) unlink(tempPath_.c_str());
            tempPath_.clear();
            return failWith(e, target_);
        }
    }
    file_ = fdopen(fd.get(), "wb");
    if (!file_) {
        const int e = errno;
        if (!tempPath_.empty()) unlink(tempPath_.c_str());
        tempPath_.clear();
        return failWith(e, target_);
    }
    fd.release();
    return true;
}

bool AtomicFile::finishWriting() {
    if (!file_) {
        if (error_.empty()) return failWith(EBADF, target_);
        errno = errorCode_;
        return false;
    }
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) return fail(target_);
    if (fsync(fileno(file_)) != 0) return fail(target_);
    return true;
}

bool AtomicFile::commit() {
    return commitWith(true);
}

bool AtomicFile::commitNew() {
    return commitWith(false);
}

bool AtomicFile::commitWith(bool replace) {
    if (!finishWriting()) return false;
    if (!procPath_.empty()) {
        if (replace) {
            // linkat never replaces: the file gets a hidden name of its own
            // first, and that name replaces the target.
            std::string hidden;
            for (int attempt = 0; attempt < 100 && hidden.empty(); ++attempt) {
                const std::string candidate = folder_ + "/" + hiddenName();
                if (linkat(AT_FDCWD, procPath_.c_str(), AT_FDCWD, candidate.c_str(),
                           AT_SYMLINK_FOLLOW) == 0)
                    hidden = candidate;
                else if (errno != EEXIST)
                    return fail(target_);
            }
            if (hidden.empty()) return failWith(EEXIST, folder_);
            if (::rename(hidden.c_str(), target_.c_str()) != 0) {
                const int e = errno;
                unlink(hidden.c_str());
                return failWith(e, target_);
            }
        } else if (linkat(AT_FDCWD, procPath_.c_str(), AT_FDCWD, target_.c_str(),
                          AT_SYMLINK_FOLLOW) != 0) {
            return fail(target_);
        }
    } else {
        // Renamed while still locked: closed, it would look like a leftover.
        const bool moved = replace ? ::rename(tempPath_.c_str(), target_.c_str()) == 0
                                   : moveNoReplace(tempPath_, target_);
        if (!moved) return fail(target_);
        tempPath_.clear();
    }
    procPath_.clear();
    // The data is on disk already; closing can tell nothing more.
    std::fclose(file_);
    file_ = nullptr;
    return syncFolder();
}

bool AtomicFile::syncFolder() {
    // The new name lives in the folder; without this a crash can bring the old one back.
    const UniqueFd dirFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd || fsync(dirFd.get()) != 0) return fail(folder_);
    return true;
}

void AtomicFile::discard() {
    // Removed while still locked, so that nobody takes it for a leftover meanwhile.
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    procPath_.clear();
}

namespace {
bool writeWhole(const std::string& path, const void* data, size_t size, std::string* error,
                mode_t modeLimit, int* errorCode, bool replace) {
    AtomicFile out(path, modeLimit);
    bool ok = out.open();
    int code = 0;
    std::string why;
    if (ok && size > 0 && std::fwrite(data, 1, size, out.stream()) != size) {
        code = errno ? errno : EIO;
        why = path + ": " + std::strerror(code);
        ok = false;
    } else if (ok) {
        ok = replace ? out.commit() : out.commitNew();
    }
    if (!ok && why.empty()) {
        code = out.errorCode() ? out.errorCode() : EIO;
        why = out.error().empty() ? path + ": " + std::strerror(code) : out.error();
    }
    if (!ok && error) *error = why;
    if (!ok && errorCode) *errorCode = code;
    if (!ok) errno = code;
    return ok;
}
}  // namespace

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error,
                         mode_t modeLimit, int* errorCode) {
    return writeWhole(path, data, size, error, modeLimit, errorCode, true);
}

bool writeNewFileAtomically(const std::string& path, const void* data, size_t size,
                            std::string* error, mode_t modeLimit, int* errorCode) {
    return writeWhole(path, data, size, error, modeLimit, errorCode, false);
}
