#include "common/FileLock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock FileLock::acquire(const std::string& lockPath) {
    FileLock lock;
    lock.path_ = lockPath;
    // The holder removes the file when it lets go; whoever opened the old file
    // meanwhile holds a lock on a name that is gone, so it tries again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            lock.error_ = errno;
            return lock;
        }
        if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                lock.error_ = errno;
                return lock;
            }
            // Someone removing a stale file holds it for a moment only.
            if (attempt < 5) {
                usleep(10 * 1000);
                continue;
            }
            lock.status_ = Status::Busy;
            return lock;
        }
        struct stat held {
        }, named{};
        if (fstat(fd.get(), &held) == 0 && stat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock.status_ = Status::Locked;
            lock.fd_ = std::move(fd);
            return lock;
        }
    }
    lock.error_ = EAGAIN;
    return lock;
}

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : status_(other.status_),
      error_(other.error_),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)) {
    other.status_ = Status::Failed;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        status_ = other.status_;
        error_ = other.error_;
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        other.status_ = Status::Failed;
    }
    return *this;
}

bool FileLock::removeIfStale(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    struct stat held {
    }, named{};
    if (fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_size != 0 ||
        stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return false;
    return ::unlink(path.c_str()) == 0;
}

void FileLock::release() {
    if (status_ != Status::Locked) return;
    // Removed while still held, so nobody can take the old file in between.
    ::unlink(path_.c_str());
    fd_.reset();
    status_ = Status::Failed;
}
