// A secret (a token's PIN) as bytes in one buffer of its own, overwritten
// before the memory is given back. It is never copied, so no stray copy of
// the secret stays behind in freed memory.
#pragma once

#include <cstddef>

class SecretBytes {
public:
    SecretBytes() = default;
    ~SecretBytes() { clear(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // Replaces the content; the old one is wiped first.
    void assign(const char* data, size_t size);
    // Wipes and releases the content.
    void clear();

    // NUL-terminated; "" when empty.
    const char* c_str() const { return data_ ? data_ : ""; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};
