// X.509 names as UTF-8 text: the one place that turns a name's entries, of
// whatever string type, into what the program shows and compares.
#pragma once

#include <string>
#include <vector>

#include <openssl/x509.h>

// One entry's value; empty when it cannot be converted.
std::string entryText(const X509_NAME_ENTRY* entry);

// The value of the first entry of that attribute; empty without one.
std::string firstValueOf(const X509_NAME* name, int nid);

// Every entry's value, in encoded order.
std::vector<std::string> nameValues(const X509_NAME* name);

// The values in encoded order: ", " between entries, " + " between the parts
// of a multi-valued entry.
std::string nameToText(const X509_NAME* name);

// The subject's first common name; empty without one.
std::string ownerName(const X509* cert);

// The common name, else the organisational unit, organisation, e-mail
// address or first value of the subject; cut to 127 characters.
std::string displayNameOf(const X509* cert);
