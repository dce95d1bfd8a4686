/*
 * Reads OpenSSL's name structures into UTF-8 strings. entryText() does the conversion and the
 * other functions build on it: some pick an entry by its attribute, some walk the whole name, and
 * two start from a certificate's subject. A null argument gives an empty result throughout.
 */
#include "cert/CertNames.h"

#include <openssl/err.h>

#include "common/Ossl.h"

std::string entryText(const X509_NAME_ENTRY* entry) {
    const ASN1_STRING* value = entry ? X509_NAME_ENTRY_get_data(entry) : nullptr;
    if (!value) return {};
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, value);
    ossl::OsslBytesPtr owned(utf8);
    // The reason for a failed conversion is dropped from OpenSSL's queue, or a later step could
    // report it as its own.
    if (len < 0 || !utf8) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<size_t>(len));
}

std::string firstValueOf(const X509_NAME* name, int nid) {
    if (!name) return {};
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    return at < 0 ? std::string() : entryText(X509_NAME_get_entry(name, at));
}

std::vector<std::string> nameValues(const X509_NAME* name) {
    std::vector<std::string> values;
    if (!name) return values;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i)
        values.push_back(entryText(X509_NAME_get_entry(name, i)));
    return values;
}

std::string nameToText(const X509_NAME* name) {
    std::string text;
    if (!name) return text;
    int lastSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(e);
        // The parts of a multi-valued entry share one set number: values A, B, C in sets 0, 1, 1
        // give "A, B + C".
        if (i > 0) text += set == lastSet ? " + " : ", ";
        lastSet = set;
        text += entryText(e);
    }
    return text;
}

std::string ownerName(const X509* cert) {
    return cert ? firstValueOf(X509_get_subject_name(cert), NID_commonName) : std::string();
}

namespace {
std::string cutToCharacters(const std::string& s, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // A UTF-8 continuation byte belongs to the character before it.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // The cut falls on the first byte of the character that is too many, so none is split:
        // "čaj" cut to 2 characters keeps 3 bytes, as č takes two.
        if (chars == maxChars) return s.substr(0, i);
        ++chars;
    }
    return s;
}
}  // namespace

std::string displayNameOf(const X509* cert) {
    if (!cert) return {};
    const X509_NAME* subject = X509_get_subject_name(cert);
    std::string name;
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                    NID_pkcs9_emailAddress}) {
        name = firstValueOf(subject, nid);
        // An attribute whose value is empty or cannot be converted is passed over like a missing
        // one.
        if (!name.empty()) break;
    }
    if (name.empty() && X509_NAME_entry_count(subject) > 0)
        name = entryText(X509_NAME_get_entry(subject, 0));
    return cutToCharacters(name, 127);
}
