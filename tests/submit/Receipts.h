// Receipts as the portal's facility seals them, made by the tests: a CA of
// their own, a facility certificate it issued (production or test mode), and
// DER PKCS#7 signedData over a <Pisemnost> naming the filing.
#pragma once

#include <string>

#include "common/Ossl.h"

namespace receipts {

// The production facility's name, and the test facility's.
constexpr const char kFacility[] = "Společné technické zařízení správců daně";
constexpr const char kTestFacility[] = "Testovací zařízení - nelze učinit platné podání";

struct Facility {
    ossl::EvpPkeyPtr caKey;
    ossl::X509Ptr ca;
    ossl::EvpPkeyPtr key;
    ossl::X509Ptr cert;
    std::string caPemPath;  // the CA as a PEM file (a trust store of one root)
};

// A CA and a facility certificate with the given common name; the CA's PEM
// is written to caPemPath.
Facility makeFacility(const std::string& commonName, const std::string& caPemPath);

std::string receiptXml(const std::string& number, const std::string& date,
                       const std::string& password);
// DER signedData over content, sealed by the facility, its certificate included.
std::string seal(const Facility& facility, const std::string& content);
// A sealed receipt for the filing.
std::string receipt(const Facility& facility, const std::string& number,
                    const std::string& date = "15.12.2026", const std::string& password = "h3sl0");
// The same receipt with one byte of its content changed after sealing.
std::string altered(const std::string& der);

}  // namespace receipts
