/*
 * Passes certificates that have not expired and carry "NTR" in either name.
 */
#include "platform/PickerFilter.h"

bool pickerLists(const platform::StoreCertificate& cert, std::int64_t now) {
    if (cert.notAfter - now <= 0) return false;
    return cert.subjectText.find("NTR") != std::string::npos ||
           cert.issuerText.find("NTR") != std::string::npos;
}
