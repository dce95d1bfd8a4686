// What this program knows about the tax portal's interface for third-party
// programs, in one place: when the portal changes, this is the file to
// correct. Nothing here depends on the toolkit.
#pragma once

#include <cstddef>

namespace portal {

// Where signed submissions are posted.
constexpr const char kSubmitUrl[] = "https://mojedane.gov.cz/dpr/epo_podani";

// Query parameters of a submission.
constexpr const char kEmailParam[] = "email";  // address for the portal's notices
constexpr const char kTestParam[] = "test";    // "1": check everything, file nothing
constexpr const char kTestOn[] = "1";

// The request body's type.
constexpr const char kContentType[] = "application/pkcs7-signature";

// Receipt: DER PKCS#7 signedData whose content is <Pisemnost> holding
// <Podani Cislo=".." Datum=".." Heslo="..">.
constexpr const char kReceiptRoot[] = "Pisemnost";
constexpr const char kFiling[] = "Podani";
constexpr const char kFilingNumber[] = "Cislo";
constexpr const char kFilingDate[] = "Datum";
constexpr const char kFilingPassword[] = "Heslo";

// Who seals a receipt: the tax administrators' common technical facility,
// named in its certificate's subject (UTF-8; compared as a person reads it,
// common/TextFold.h).
constexpr const char kFacilityName[] = "Společné technické zařízení správců daně";
// The test facility's seal names itself as one that cannot file.
constexpr const char kTestFacilityMark[] = "nelze učinit platné podání";

// Errors and notices: <Chyby><Chyba Typ=".." Zkr=".."><Text>..</Text></Chyba></Chyby>.
constexpr const char kErrorList[] = "Chyby";
constexpr const char kError[] = "Chyba";
constexpr const char kErrorType[] = "Typ";
constexpr const char kErrorCode[] = "Zkr";
constexpr const char kErrorText[] = "Text";
// Where a finding points, when it does, and what it adds.
constexpr const char kErrorSection[] = "Oddil";
constexpr const char kErrorItem[] = "Polozka";
constexpr const char kErrorRow[] = "Radek";
constexpr const char kErrorDetail[] = "DoplInfo";
// Types that stop a filing: S structure error, K critical, E server
// exception. Warnings: I informative, N serious but passing, P passing.
constexpr const char kStoppingTypes[] = "SKE";
constexpr const char kWarningTypes[] = "INP";
// A clean check in test mode answers with this one finding.
constexpr const char kTestModeCode[] = "TEST_REZIM";

// A large filing processed later: <Odpoved><Potvrzeni ID_predani=".." Heslo=".."/></Odpoved>.
constexpr const char kOfflineRoot[] = "Odpoved";
constexpr const char kOffline[] = "Potvrzeni";
constexpr const char kOfflineId[] = "ID_predani";
constexpr const char kOfflinePassword[] = "Heslo";

// Questions about a filing go to addresses beside the submission's: its last
// path segment replaced (…/dpr/epo_podani -> …/dpr/epo_stav).
constexpr const char kStateSegment[] = "epo_stav";        // the state of a filing
constexpr const char kHandOverSegment[] = "epo_prijeti";  // the receipt of a hand-over
// Their request: a form, C=<number or ID_predani>&H=<password>, its values
// percent-encoded.
constexpr const char kFormContentType[] = "application/x-www-form-urlencoded";
constexpr const char kQueryNumber[] = "C";
constexpr const char kQueryPassword[] = "H";

// The state answer: XML whose fields come as attributes of its root or as
// its child elements (both are read). The portal's own texts come as given.
constexpr const char kStateFilingOrder[] = "por_podani";
constexpr const char kStateFilingType[] = "typ_podani";
constexpr const char kStateOffice[] = "c_ufo_prij";  // the receiving office
constexpr const char kStateEmail[] = "email_ext";
constexpr const char kStateFilingDate[] = "d_podani";
constexpr const char kStateFilingTime[] = "cas_podani";
constexpr const char kStatePreprocessing[] = "stav_podpre";
constexpr const char kStatePreprocessingText[] = "stav_podpre_text";
constexpr const char kStateRegistered[] = "p_zareppod";
constexpr const char kStateValid[] = "p_platnostpod";
constexpr const char kStateFaulty[] = "p_chybapod";
constexpr const char kStateApplication[] = "stav_podapl";  // the tax application's state
constexpr const char kStateApplicationText[] = "stav_podapl_text";
constexpr const char kStateApplicationDate[] = "d_pripodapl";
constexpr const char kStateApplicationNote[] = "pozn_pripodapl";
constexpr const char kStateTestFiling[] = "p_testpod";
// Every field known, in the order they are shown.
constexpr const char* const kStateFields[] = {
    kStateFilingOrder,     kStateFilingType,      kStateOffice,          kStateEmail,
    kStateFilingDate,      kStateFilingTime,      kStatePreprocessing,   kStatePreprocessingText,
    kStateRegistered,      kStateValid,           kStateFaulty,          kStateApplication,
    kStateApplicationText, kStateApplicationDate, kStateApplicationNote, kStateTestFiling,
};
// stav_podapl: what the tax application has done with the filing.
constexpr const char kApplicationNotYet[] = "1";  // not processed yet
constexpr const char kApplicationRejected[] = "2";
constexpr const char kApplicationProcessed[] = "3";

// No answer of the portal comes near this; anything longer is cut off.
constexpr std::size_t kMaxAnswerBytes = 16u * 1024 * 1024;

}  // namespace portal
