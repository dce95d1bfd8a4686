// A file given to "Podepsat" as the submission, any bytes: whether it is
// taken for one. The first byte sets how the bytes arrive (the rest is the
// file), so that a check that depends on where a read ends shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "filing/SubmissionCheck.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
SubmissionCheck checkInPieces(const uint8_t* data, size_t size, size_t piece) {
    size_t at = 0;
    return checkSubmissionStream([&](unsigned char* buffer, size_t room) -> ssize_t {
        const size_t n = std::min({room, piece, size - at});
        std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<ssize_t>(n);
    });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data, --size;
    const SubmissionCheck whole = checkInPieces(data, size, size ? size : 1);
    const SubmissionCheck pieces = checkInPieces(data, size, piece);
    FUZZ_CHECK(whole.problem == pieces.problem, "the verdict depends on how the file is read");
    FUZZ_CHECK((size == 0) == (whole.problem == SubmissionProblem::Empty), "empty is empty");
    FUZZ_CHECK(whole.problem != SubmissionProblem::Unreadable &&
                   whole.problem != SubmissionProblem::NotAFile,
               "bytes in memory are always readable");
    FUZZ_CHECK(whole.problem != SubmissionProblem::NotXml || whole.line >= 1,
               "a fault without a line");
    return 0;
}
