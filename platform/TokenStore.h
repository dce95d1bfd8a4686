// The personal certificate store on this platform: the PKCS#11 tokens that
// p11-kit's proxy module gathers (smart cards through OpenSC, SoftHSM, any
// module the user has registered). Its certificates are listed in
// StoreListing.h; a certificate's key, which never leaves its token, comes
// from StoreKey.h after the login of TokenLogin.h.
#pragma once

#include "platform/StoreKey.h"
#include "platform/StoreListing.h"
#include "platform/TokenLogin.h"
