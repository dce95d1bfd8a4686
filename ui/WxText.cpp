/*
 * Converts between wxString and the byte strings of the core, in either the file system's encoding
 * or UTF-8.
 */
#include "ui/WxText.h"

#include <openssl/crypto.h>

#include "common/SecretBytes.h"

std::string fileSystemPath(const wxString& path) {
    const wxCharBuffer buffer = path.fn_str();
    // A path that cannot be converted may yield a null buffer, which must not reach std::string;
    // it becomes an empty path.
    return buffer.data() ? std::string(buffer.data(), buffer.length()) : std::string();
}

wxString fromFileSystem(const std::string& path) {
    return wxString(path.c_str(), *wxConvFileName);
}

wxString fromUtf8(const std::string& text) {
    // Passing the size keeps text after an embedded null byte; input that is not valid UTF-8 gives
    // an empty string.
    return wxString::FromUTF8(text.data(), text.size());
}

std::string shownInWindow(const std::string& path) {
    return fromFileSystem(path).utf8_string();
}

void assignUtf8(SecretBytes& secret, const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    secret.assign(utf8.data(), utf8.length());
    // Has to follow assign, which reads this buffer. OPENSSL_cleanse is used because a plain
    // memset on memory about to be freed may be optimised away. Wiping text itself is left to the
    // caller.
    OPENSSL_cleanse(const_cast<char*>(utf8.data()), utf8.length());
}
