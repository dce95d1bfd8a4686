// Writing an answer of the portal beside the submission without losing the
// one written there before: that one may be the only proof of a filing.
//
// Nothing is ever replaced by checking first and renaming after: a new
// answer first lies synced under a name of its own that was free (made
// without replacing anything), the earlier answer at the main name then gets
// a second name of its own, and only then does the new one take the main
// name, under a lock on the earlier file that every writer here takes. A
// crash at any step, or a second program keeping an answer at the same
// time, leaves every answer under some visible name.
#pragma once

#include <functional>
#include <string>

#include "common/FileModeLimit.h"

struct KeptFile {
    bool ok = false;        // the answer is on disk, synced, at path
    std::string path;       // the main name, or the answer's own name when it could not take that
    std::string asidePath;  // where the earlier file at the main name lies now; empty if none
    // Why it is not kept at all (!ok), or why it is not under the main name.
    std::string error;
    int errorCode = 0;  // errno of that
};

// A name made of a number the portal gave: only ASCII letters, digits, "-",
// "_" and "." survive, anything else becomes "_"; never empty, no leading ".".
std::string fileNamePart(const std::string& text);

// Names an earlier file by what it holds (a receipt's number, say); it is
// given the file's bytes, or nothing when the file is larger than any answer.
using EarlierName = std::function<std::string(const std::string& earlierBytes)>;

// The names of one kind of answer: the main one, and the others
// stem + "-" + fileNamePart(id) + ext (then ...-2, -3, ... when that holds
// other bytes).
struct AnswerNames {
    std::string main;  // file-system path
    std::string stem, ext;
};

// Keeps bytes under the main name. They first lie under their own name
// (id: what they are, a receipt's number say); an earlier different file at
// the main name is kept under its own name (earlierName(it)) unless it has
// one already; then the bytes take the main name and their own extra name
// goes. When they cannot take the main name, ok is still true and path is
// their own name. New files get at most the permission bits modeLimit.
KeptFile keepAnswer(const AnswerNames& names, const std::string& bytes, const std::string& id,
                    const EarlierName& earlierName, mode_t modeLimit = kNoFileModeLimit);

// Keeps bytes under a name of their own only: stem-id.ext, or -2, -3, ...
// when that holds other bytes; the same bytes there already are kept.
KeptFile keepUnderOwnName(const std::string& stem, const std::string& ext, const std::string& bytes,
                          const std::string& id, mode_t modeLimit = kNoFileModeLimit);
