// One operation on a submission at a time: signing, sending and asking about
// it take an exclusive lock, so that two programs (two terminals, the window
// and the command line, a scheduled job retried) never file it twice or write
// its files over each other. The lock belongs to the files named after the
// submission, so podani.xml and podani.XML share one.
#pragma once

#include <string>

#include "common/FileLock.h"

// The hidden lock file beside the submission.
std::string lockPathFor(const std::string& xmlPath);

// Takes the lock without waiting: Busy when another program holds it.
FileLock lockSubmission(const std::string& xmlPath);
