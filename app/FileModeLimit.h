// The files the program makes for a submission (its signature, archive and
// confirmation) hold what the submission holds, so they are no more open to
// other users than the submission itself: a private 0600 return stays private.
// While a FileModeLimit lives, AtomicFile gives a file it creates at most the
// submission's permission bits; a file it replaces keeps its own.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

class FileModeLimit {
public:
    // Takes the permission bits of submissionPath now. A submission that
    // cannot be looked at limits new files to 0600: better too private than
    // too open.
    explicit FileModeLimit(const std::string& submissionPath);
    ~FileModeLimit();
    FileModeLimit(const FileModeLimit&) = delete;
    FileModeLimit& operator=(const FileModeLimit&) = delete;

    // The permission bits new files may have now (0777 when no limit lives).
    static mode_t current();

private:
    std::optional<mode_t> previous_;
};
