#include "common/AtomicFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FileModeLimit.h"

namespace {
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

mode_t defaultFileMode() {
    // umask() can only be read by setting it; the program has no other threads.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
}  // namespace

AtomicFile::AtomicFile(std::string targetPath, mode_t modeLimit)
    : target_(std::move(targetPath)), modeLimit_(modeLimit) {}

AtomicFile::~AtomicFile() {
    discard();
}

bool AtomicFile::fail(const char* what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    discard();
    return false;
}

bool AtomicFile::open() {
    discard();
    error_.clear();
    struct stat st {};
    const bool replacing = stat(target_.c_str(), &st) == 0;
    if (replacing) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return fail(target_.c_str());
        }
        // Renaming would replace even a write-protected file; respect the protection.
        if (access(target_.c_str(), W_OK) != 0) return fail(target_.c_str());
    }
    std::string pattern = folderOf(target_) + "/.tarnovel-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return fail(folderOf(target_).c_str());
    tempPath_ = pattern;
    // mkstemp makes 0600; the file's final bits are set before any byte is in it.
    const mode_t mode = replacing ? (st.st_mode & 0777) : (defaultFileMode() & modeLimit_);
    if (replacing && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        // Best effort: only root may give a file to another user.
        [[maybe_unused]] const int owned = fchown(fd, st.st_uid, st.st_gid);
    }
    if (fchmod(fd, mode) != 0 || !(file_ = fdopen(fd, "wb"))) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return fail(tempPath_.c_str());
    }
    return true;
}

bool AtomicFile::commit() {
    if (!file_) {
        if (error_.empty()) error_ = "file not open";
        return false;
    }
    if (std::fflush(file_) != 0 || std::ferror(file_)) return fail(tempPath_.c_str());
    if (fsync(fileno(file_)) != 0) return fail(tempPath_.c_str());
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) return fail(tempPath_.c_str());
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) return fail(target_.c_str());
    tempPath_.clear();
    // The new name lives in the folder; without this a crash can bring the old one back.
    const std::string folder = folderOf(target_);
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return fail(folder.c_str());
    const bool synced = fsync(dirFd) == 0;
    const int saved = errno;
    close(dirFd);
    errno = saved;
    return synced || fail(folder.c_str());
}

void AtomicFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error,
                         mode_t modeLimit) {
    AtomicFile out(path, modeLimit);
    bool ok = out.open();
    if (ok && size > 0) ok = std::fwrite(data, 1, size, out.stream()) == size;
    if (ok) ok = out.commit();
    if (!ok && error) *error = out.error().empty() ? std::strerror(errno) : out.error();
    return ok;
}
