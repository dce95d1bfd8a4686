// One connection for every sending of a run: a batch posts its submissions
// one after another over the same kept-alive TLS connection.
#pragma once

#include "submit/Curl.h"

// A share of connections, TLS sessions and name lookups for the transfers
// of one thread (TransferRequest::share). Null when libcurl cannot make one;
// the transfers then connect each on their own.
curlptr::SharePtr makeConnectionShare();
