// The files the program makes for a submission (its signature, archive and
// confirmation) hold what the submission holds, so they are no more open to
// other users than the submission itself: a private 0600 return stays private.
// The limit is handed to AtomicFile, which gives a file it creates at most
// these permission bits; a file it replaces keeps its own.
#pragma once

#include <string>

#include <sys/types.h>

// No limit: a new file gets what the umask gives.
constexpr mode_t kNoFileModeLimit = 0777;

// The permission bits of submissionPath. A submission that cannot be looked
// at limits new files to 0600: better too private than too open.
mode_t fileModeLimitOf(const std::string& submissionPath);
