// The proof of a filing kept for a submission: a receipt of the portal, or
// the hand-over of a large filing whose receipt comes later. Looked for
// wherever an answer may have been kept: beside the submission under the
// confirmation's name or a name of its own (a receipt may be left under its
// number alone by a crash, or by a dry run), and in the fallback folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct EarlierFilingFound {
    bool handOver = false;
    std::string number;  // the receipt's number, or the hand-over's ID
    std::string date;    // empty for a hand-over
    // What goes with the number in a question to the portal (empty when the
    // receipt or hand-over does not give it).
    std::string password;
    std::string path;  // the file it was read from
    // A receipt whose seal verifies and is the facility's, or a hand-over
    // (the portal seals none). One altered since, or sealed by another, may
    // still stand for a filing but proves none.
    bool proven = true;
};

// Every filing kept for the submission whose answers are named from basePath
// (absolute, without "-potvrzeni.p7s"): the one at confirmationPath first,
// then the others in the order of their paths. A receipt counts when it
// names a number and is not the test facility's (one that does not verify,
// or came to a dry run, may still prove a filing). At most `most` are read.
std::vector<EarlierFilingFound> keptFilingsOf(const std::string& basePath,
                                              const std::string& confirmationPath,
                                              size_t most = SIZE_MAX);
