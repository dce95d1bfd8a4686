// Writing an answer of the portal beside the submission without losing the
// one written there before: that one may be the only proof of a filing.
#pragma once

#include <functional>
#include <string>

#include "common/FileModeLimit.h"

struct KeptFile {
    bool ok = false;
    std::string asidePath;  // where the earlier file now lies; empty if none was there
    std::string error;      // why not, when !ok
};

// A name made of a number the portal gave: only ASCII letters, digits, "-",
// "_" and "." survive, anything else becomes "_"; never empty, no leading ".".
std::string fileNamePart(const std::string& text);

// Names an earlier file by what it holds (a receipt's number, say); it is
// given the file's bytes, or nothing when the file is larger than any answer.
using EarlierName = std::function<std::string(const std::string& earlierBytes)>;

// Writes bytes to target (file-system path) whole or not at all. An existing
// file there first gets the name stem + "-" + fileNamePart(earlierName(it)) +
// ext (or ...-2, -3, ... when that is taken; nothing is ever overwritten).
// When it cannot be kept, the target is left alone and ok is false. New
// files get at most the permission bits modeLimit.
KeptFile keepReplacing(const std::string& target, const std::string& bytes, const std::string& stem,
                       const std::string& ext, const EarlierName& earlierName,
                       mode_t modeLimit = kNoFileModeLimit);
// The same with one name for whatever lay there.
KeptFile keepReplacing(const std::string& target, const std::string& bytes, const std::string& stem,
                       const std::string& ext, const std::string& earlierId,
                       mode_t modeLimit = kNoFileModeLimit);
