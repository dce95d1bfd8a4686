// Reading the portal's receipt: a DER PKCS#7 signedData sealed by the tax
// administrators' facility, its content naming the filing. Plain functions
// over bytes, no toolkit, so they can be fuzzed.
#pragma once

#include <optional>
#include <string>

struct Receipt {
    // The seal verifies against the certificate the receipt carries, and
    // the content is the one sealed.
    bool signatureValid = false;
    // Whether the seal's certificate was traced to a root of the trust store
    // given (or the system's).
    bool chainTrusted = false;
    // The sealing certificate's subject (UTF-8, "CN, O" as present).
    std::string sealedBy;
    // The sealer's certificate names the tax administrators' facility
    // (portal::kFacilityName); a seal by anyone else proves no filing.
    bool sealedByFacility = false;
    // Sealed by the portal's test facility, which cannot file anything.
    bool testFacility = false;
    // <Podani Cislo Datum Heslo>: hasFiling when all three are present.
    bool hasFiling = false;
    std::string number, date, password;
};

// Nothing when the bytes are no PKCS#7 signedData with embedded content.
// trustFile: PEM roots for the chain check; empty uses the system's store.
std::optional<Receipt> readReceipt(const std::string& bytes, const std::string& trustFile = {});
// The same without the chain check (loading the system's store is slow),
// for a receipt that is only looked at, not reported on.
std::optional<Receipt> readReceiptUnchained(const std::string& bytes);

// The filing's number, date and password as written in a receipt's content
// XML; false when the XML holds no complete <Podani>.
bool readFiling(const std::string& xml, std::string& number, std::string& date,
                std::string& password);
