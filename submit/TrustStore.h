// The roots a receipt's seal is traced to. Reading the system's bundle (some
// 140 certificates) costs more than the rest of a receipt's check, and a
// batch checks many receipts against the same roots: each file is read once
// and read again only when it has changed (a root installed meanwhile).
#pragma once

#include <string>

#include "common/Ossl.h"

// The store for trustFile (PEM roots), or for the system's roots when it is
// empty; null when the file cannot be read. Safe to use from any thread.
ossl::X509StorePtr trustStore(const std::string& trustFile);
