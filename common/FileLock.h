// An exclusive lock between processes, held through a lock file: while one
// program works on a submission, a second one finds it busy. The kernel
// releases the lock when the process ends, however it ends, so a crash never
// leaves it stuck; the lock file is removed when the lock is let go (after a
// crash, by whoever finds it unheld: removeIfStale).
#pragma once

#include <string>

#include "common/UniqueFd.h"

class FileLock {
public:
    enum class Status {
        Locked,
        Busy,    // another process holds it
        Failed,  // the lock file cannot be made; error says why
    };

    // Takes the lock at lockPath (creating the file) without waiting.
    static FileLock acquire(const std::string& lockPath);

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    Status status() const { return status_; }
    bool locked() const { return status_ == Status::Locked; }
    int error() const { return error_; }  // errno for Failed
    const std::string& path() const { return path_; }

    // Lets go early; the destructor does the same.
    void release();

    // Removes the lock file at path when nobody holds it (its holder was
    // killed before it could remove it). True when it was removed.
    static bool removeIfStale(const std::string& path);

private:
    Status status_ = Status::Failed;
    int error_ = 0;
    std::string path_;
    UniqueFd fd_;
};
