// X.509 times read through OpenSSL's structured accessors (UTC): the one place
// that turns a certificate's time into seconds or into the date the dialog shows.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include <openssl/asn1.h>

// The time's fields in UTC; false when it cannot be read (or is null).
bool readAsn1Time(const ASN1_TIME* t, std::tm& out);

// Seconds since 1970; 0 when the time cannot be read.
std::int64_t asn1TimeToSeconds(const ASN1_TIME* t);

// Seconds since 1970 as text in UTC, in strftime's format.
std::string utcText(std::int64_t seconds, const char* format);

// Day, month and year in UTC: "05. 03. 2025". A UTCTime year below 50 is 20YY,
// from 50 on 19YY. Empty when the time cannot be read.
std::string expiryDateText(const ASN1_TIME* t);
