// Which certificates of the store are offered for signing (by the dialog's
// picker and by the command line's list alike).
#pragma once

#include <cstdint>

#include "platform/StoreListing.h"

// Whether the picker lists a certificate: not expired at `now` (seconds since
// 1970; a NotAfter in the current second counts as expired) and "NTR", in
// exactly these capitals, in its subject or issuer text.
bool pickerLists(const platform::StoreCertificate& cert, std::int64_t now);
