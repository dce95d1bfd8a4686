// A receipt file, any bytes: what the program reads from `…-potvrzeni.p7s`
// before filing again and when it keeps an earlier receipt aside.
#include <cstddef>
#include <cstdint>
#include <string>

#include "submit/Receipt.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto r = readReceiptUnchained(bytes);
    if (!r) return 0;
    FUZZ_CHECK(!r->chainTrusted, "a chain trusted without being checked");
    FUZZ_CHECK(!r->hasFiling || (!r->number.empty() && !r->date.empty() && !r->password.empty()),
               "a filing without its number, date or password");

    // The content's reader on its own, over the same bytes taken as XML.
    std::string number, date, password;
    if (readFiling(bytes, number, date, password))
        FUZZ_CHECK(!number.empty() && !date.empty() && !password.empty(),
                   "a complete filing with an empty part");
    return 0;
}
