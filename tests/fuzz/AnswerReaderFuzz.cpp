// The portal's answer, any bytes, read as the sending step reads it: receipt,
// error list, acknowledgement of a large filing, or something else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "submit/Answer.h"
#include "submit/Portal.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    // An empty trust store: the chain check runs, finds no root, and does
    // not spend each run loading the system's certificates.
    const Answer a = readAnswer(body, "/dev/null");

    switch (a.kind) {
        case AnswerKind::Receipt:
            FUZZ_CHECK(a.findings.empty() && a.offlineId.empty(), "a receipt with other parts");
            FUZZ_CHECK(!a.receipt.chainTrusted, "a chain trusted without any root");
            FUZZ_CHECK(
                !a.receipt.hasFiling || (!a.receipt.number.empty() && !a.receipt.date.empty() &&
                                         !a.receipt.password.empty()),
                "a filing without its number, date or password");
            break;
        case AnswerKind::ErrorList: {
            bool stops = false;
            for (const Finding& f : a.findings) stops = stops || f.stops;
            FUZZ_CHECK(stops == anyStops(a.findings), "stopping findings counted otherwise");
            FUZZ_CHECK(!isCleanTestCheck(a.findings) ||
                           (a.findings.size() == 1 && a.findings[0].code == portal::kTestModeCode),
                       "a clean check with other findings");
            break;
        }
        case AnswerKind::Offline:
            FUZZ_CHECK(!a.offlineId.empty(), "an acknowledgement without its ID");
            break;
        case AnswerKind::Other:
            break;
    }
    // The same bytes are always read the same way.
    FUZZ_CHECK(readAnswer(body, "/dev/null").kind == a.kind, "read differently the second time");
    return 0;
}
