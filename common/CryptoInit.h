#pragma once

// Registers the crypto library's algorithms and error texts for the whole
// process, without reading any configuration file, and makes the legacy
// algorithms (RC2, RC4, ...) of older PKCS#12 exports available beside the
// default ones. Safe to call more than once; only the first call acts.
// Returns false when a provider could not be loaded.
bool initCryptoLibrary();
