/*
 * The buffer is one byte longer than the secret, for the terminating NUL, and is wiped at that
 * full length.
 */
#include "common/SecretBytes.h"

#include <cstring>

#include <openssl/crypto.h>

void SecretBytes::assign(const char* data, size_t size) {
    // data must not point into this object's own buffer, which is gone before the copy.
    clear();
    if (size == 0) return;
    data_ = static_cast<char*>(OPENSSL_zalloc(size + 1));
    if (!data_) return;  // empty rather than half a secret
    std::memcpy(data_, data, size);
    size_ = size;
}

void SecretBytes::clear() {
    if (data_) OPENSSL_clear_free(data_, size_ + 1);
    data_ = nullptr;
    size_ = 0;
}
