// What libp11 reads of a private key but does not hand out, asked of the
// token directly.
#pragma once

#include <vector>

#include "platform/TokenModule.h"

namespace platform {

enum class EveryUse { No, Yes, Unknown };

// Whether the private key of that id on the slot's (logged-in) token wants
// its PIN at every use (CKA_ALWAYS_AUTHENTICATE).
EveryUse pinAtEveryUse(const Module& module, PKCS11_SLOT& slot,
                       const std::vector<unsigned char>& id);

}  // namespace platform
