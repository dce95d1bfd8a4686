// The roots a receipt's seal is traced to. Reading the system's bundle (some
// 140 certificates) costs more than the rest of a receipt's check, and a
// batch checks many receipts against the same roots: each file is read once
// and read again only when it has changed (a root installed meanwhile).
#pragma once

#include <memory>
#include <string>

#include <openssl/x509_vfy.h>

#include "common/FreeWith.h"

using TrustStorePtr = std::unique_ptr<X509_STORE, FreeWith<X509_STORE, X509_STORE_free>>;

// The store for trustFile (PEM roots), or for the system's roots when it is
// empty; null when the file cannot be read. Safe to use from any thread.
TrustStorePtr trustStore(const std::string& trustFile);
