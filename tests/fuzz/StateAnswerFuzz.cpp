// The portal's answer to the question about a filing's state, any bytes, read
// as the status step reads it: a state, findings, or something else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "submit/FilingState.h"
#include "submit/Portal.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {
// What a terminal or a dialog would act on: C0 controls, DEL, and C1 (UTF-8 C2 80..9F).
bool hasControl(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const StateAnswer a = readStateAnswer(body);
    switch (a.kind) {
        case StateAnswerKind::State: {
            FUZZ_CHECK(!a.state.fields.empty(), "a state without a field");
            FUZZ_CHECK(a.findings.empty(), "a state with findings");
            const std::string value = a.state.value(portal::kStateApplication);
            FUZZ_CHECK((a.state.application == ApplicationState::Missing) == value.empty(),
                       "the application's state read otherwise than its field");
            break;
        }
        case StateAnswerKind::ErrorList:
        case StateAnswerKind::Other:
            FUZZ_CHECK(a.state.fields.empty(), "fields outside a state");
            break;
    }
    for (const StateField& f : a.state.fields)
        FUZZ_CHECK(!hasControl(f.value), "a control character passed to be shown");
    FUZZ_CHECK(readStateAnswer(body).kind == a.kind, "read differently the second time");
    return 0;
}
