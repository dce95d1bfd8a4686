// The key-derivation work a PKCS#12 file asks for, counted before any of it
// is done. The file names its own iteration counts; a count of 2^31-1 would
// keep the program busy for minutes on every try of a password.
#pragma once

#include <cstdint>

#include <openssl/pkcs12.h>

// Exporters use a few thousand iterations per derivation, the most careful
// some hundred thousand; no real file asks for more than this in all.
constexpr uint64_t kMaxPkcs12Iterations = 10'000'000;

// The iterations, in all, of the key derivations that opening the file with
// password would run: its MAC, its encrypted parts (PKCS#12 and PKCS#5 PBE,
// PBES2 with PBKDF2 or scrypt) and its shrouded keys. Keys inside encrypted
// parts are found by decrypting those parts, which is only done once the
// rest is known to be within limit; over it, the count so far is returned.
// A count too large to read counts as UINT64_MAX. The crypto library's error
// queue may hold errors of the decryptions afterwards.
uint64_t pkcs12Iterations(const PKCS12* p12, const char* password, uint64_t limit);
