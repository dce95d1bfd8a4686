#pragma once

// Registers the crypto library's algorithms and error texts for the whole
// process, without reading any configuration file. Safe to call more than
// once; only the first call acts. Returns false when the library could not
// be initialised.
bool initCryptoLibrary();

// Makes the legacy algorithms (RC2, RC4, ...) of older PKCS#12 exports
// available beside the default ones, for the rest of the process. Loading
// them costs start-up time that most runs never need, so it waits for the
// first file that fails without them. Returns false when a provider could
// not be loaded.
bool loadLegacyAlgorithms();
bool legacyAlgorithmsLoaded();
