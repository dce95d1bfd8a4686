// The window's sentences about a sending, from outcomes made here: what each
// kind of outcome says, in which boxes and in what order. What a sending
// does on the wire and on disk is tested with the core (tests/submit,
// tests/filing), and the boxes on the screen with the dialog
// (tests/submit/SendDialogTest.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "filing/SendStep.h"
#include "submit/Sending.h"
#include "tests/support/TempDir.h"
#include "ui/SendMessages.h"
#include "ui/SharedState.h"

namespace {

// Caption of the boxes that carry the portal's own words. The program's own sentences go under
// "Message".
const char kGateway[] = "Zpráva z EET brány";
// Used where a request went out and no answer came back. The texts for HTTP 5xx below contain the
// same advice, written out in full.
const char kCheckFirst[] =
    "Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, ověřte v systému EPO nebo v "
    "datové schránce, zda bylo podáno.";
// Used where an answer did come but proves no filing, for instance an unverifiable receipt or a
// list of mere warnings.
const char kNotFiledUnlessChecked[] =
    "Podání nepovažujte za podané, dokud ho neověříte v systému EPO nebo v datové schránce.";
const char kFacility[] = "Společné technické zařízení správců daně, Finanční správa";
const char kTestFacility[] = "Testovací zařízení - nelze učinit platné podání, Finanční správa";
// This sentence or the next closes the text of a filing, depending on the receipt's chainTrusted
// flag.
const char kTraced[] =
    "Certifikát pečeti byl ověřen až ke kořenové certifikační autoritě z úložiště systému.";
const char kNotTraced[] =
    "Pečeť odpovídá certifikátu, který potvrzení nese. Cesta k důvěryhodné kořenové autoritě "
    "ověřena nebyla: kořenové certifikáty českých kvalifikovaných autorit v úložišti systému "
    "obvykle nejsou.";

// These paths serve only as text in outcomes made by hand. The space and the accented letters show
// that a path enters a message unchanged.
const std::string kFolder = "/home/jana/Daně 2026";
// Has to stay below kFolder: objects in one source file are initialised in the order of their
// definitions, and this one is built from that string.
const std::string kConfirmation = kFolder + "/podani-potvrzeni.p7s";
const std::string kHandOverFile = kFolder + "/podani-predani.xml";
// The common start of file names in the fallback folder, not a complete path: tests add endings
// such as "-potvrzeni-8.p7s".
const std::string kSpare = "/home/jana/.local/share/tarnovel/potvrzeni/podani-1a2b";

// A Notice reduced to plain UTF-8 strings, which can be compared with literals and printed when
// they differ.
struct Shown {
    std::string text, caption;
    bool operator==(const Shown& o) const { return text == o.text && caption == o.caption; }
};
// GoogleTest finds this operator through the argument's namespace and prints mismatches with it.
// Without it a failure would show raw bytes instead of the caption and text.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "[" << s.caption << "] " << s.text;
}
// The expected form of a box in which the program itself speaks.
Shown message(const std::string& text) {
    return {text, "Message"};
}
Shown gateway(const std::string& text) {
    return {text, kGateway};
}
Shown shown(const Notice& n) {
    return {n.text.utf8_string(), n.caption.utf8_string()};
}
// Keeps the order of the notices, since the order in which the boxes appear is part of what the
// tests compare.
std::vector<Shown> shown(const std::vector<Notice>& notices) {
    std::vector<Shown> out;
    for (const Notice& n : notices) out.push_back(shown(n));
    return out;
}

// The boxes for an outcome of a sending whose answers were capped at
// maxAnswerBytes (the plan says nothing else that is shown).
std::vector<Shown> noticesOf(const SendOutcome& o, size_t maxAnswerBytes = 16u * 1024 * 1024) {
    // Everything but the cap keeps its default. The cap matters only to the text about an answer
    // that was too large, which states it in megabytes.
    SendPlan plan;
    plan.request.limits.maxAnswerBytes = maxAnswerBytes;
    return shown(sendingNotices(o, plan));
}

// A receipt of the facility naming a filing, its seal traced to a root.
Receipt facilityReceipt(const std::string& number) {
    // Describes the best case: a valid seal, the right facility, a traced chain and complete
    // filing data. Tests copy it and change only the fields that their case is about.
    Receipt r;
    r.signatureValid = true;
    r.chainTrusted = true;
    r.sealedBy = kFacility;
    r.sealedByFacility = true;
    r.hasFiling = true;
    r.number = number;
    r.date = "15.12.2026";
    // Absent from the text of a saved receipt. It is written out only when the receipt could not
    // be kept on disk.
    r.password = "h3sl0";
    return r;
}

// Makes an outcome whose answer arrived and was saved, with the path both as savedPath and in
// kept. A case where saving failed replaces kept with an empty KeptFile and leaves savedPath,
// which then names the place where the file should have gone.
SendOutcome receiptOutcome(SendOutcomeKind kind, const Receipt& r,
                           const std::string& savedPath = kConfirmation) {
    SendOutcome o;
    o.kind = kind;
    o.transfer.status = TransferStatus::Answered;
    o.transfer.requestSent = true;
    o.transfer.httpStatus = 200;
    o.receipt = r;
    o.savedPath = savedPath;
    o.kept.ok = true;
    o.kept.path = savedPath;
    return o;
}

// Builds the expected text of a successful filing. The date is the fixed one from facilityReceipt,
// and the defaults describe a receipt from the facility with a traced seal, so a case passes only
// what differs.
std::string filed(const std::string& path, const std::string& number,
                  const std::string& sealer = kFacility, const std::string& chain = kTraced) {
    return "Odesláno. Soubor s potvrzením o odeslání: " + path +
           "\n\nDoporučujeme soubor s potvrzením načíst v systému EPO.\n\nČíslo podání: " + number +
           "\nDatum podání: 15.12.2026\nPotvrzení zapečetil: " + sealer + "\n" + chain;
}

// Comes last in a message, after the advice or the sentence about where the answer lies.
std::string keptAside(const std::string& path) {
    return "\n\nDřívější soubor je zachován jako " + path + ".";
}

// A filing: where the receipt lies, its number and date, who sealed it and
// whether that was traced; an earlier file kept aside and the fallback
// folder are named after it.
TEST(SendNotices, AFilingNamesItsReceiptAndWhereEverythingWasKept) {
    struct Case {
        const char* what;
        SendOutcome outcome;
        std::string text;
    };
    std::vector<Case> cases;
    cases.push_back({"a receipt traced to a root",
                     receiptOutcome(SendOutcomeKind::Filed, facilityReceipt("2026123456")),
                     filed(kConfirmation, "2026123456")});
    // The seal itself still matches, so the outcome remains a filing. Only the closing sentence
    // changes, from a traced chain to an untraced one.
    Receipt untraced = facilityReceipt("222");
    untraced.chainTrusted = false;
    cases.push_back({"a receipt whose seal was not traced",
                     receiptOutcome(SendOutcomeKind::Filed, untraced),
                     filed(kConfirmation, "222", kFacility, kNotTraced)});
    // With no name to show, the line about the sealer says "neznámé" instead of ending in nothing.
    Receipt unnamed = facilityReceipt("7");
    unnamed.sealedBy.clear();
    cases.push_back({"a seal whose certificate names nobody",
                     receiptOutcome(SendOutcomeKind::Filed, unnamed),
                     filed(kConfirmation, "7", "neznámé")});
    // The new receipt 222 takes the usual name while the earlier one, number 111, has moved to a
    // name with its own number. The text names both files.
    SendOutcome second = receiptOutcome(SendOutcomeKind::Filed, facilityReceipt("222"));
    second.kept.asidePath = kFolder + "/podani-potvrzeni-111.p7s";
    cases.push_back(
        {"an earlier receipt kept under its number", second,
         filed(kConfirmation, "222") + keptAside(kFolder + "/podani-potvrzeni-111.p7s")});
    SendOutcome spare =
        receiptOutcome(SendOutcomeKind::Filed, facilityReceipt("8"), kSpare + "-potvrzeni-8.p7s");
    spare.inFallbackFolder = true;
    // The place that was tried first. The message explains the move with this path and the errno
    // value below, which appears in Czech words: ENOENT becomes "soubor nebo složka neexistuje".
    spare.besidePath = kConfirmation;
    spare.besideError = ENOENT;
    cases.push_back({"kept in the fallback folder", spare,
                     filed(kSpare + "-potvrzeni-8.p7s", "8") +
                         "\n\nOdpověď EET brány nešlo uložit vedle podání jako " + kConfirmation +
                         " (soubor nebo složka neexistuje), proto je uložena v " + kSpare +
                         "-potvrzeni-8.p7s."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing whole lists also proves that exactly one box is shown.
        EXPECT_EQ(noticesOf(c.outcome), std::vector<Shown>{message(c.text)});
    }
}

// Receipts that prove no filing: each says why, what was kept, and that the
// filing must be checked (or that nothing was filed).
TEST(SendNotices, AReceiptThatProvesNoFilingSaysWhy) {
    // Ends in an open parenthesis: each case adds its reason, and savedAs begins by closing it.
    const std::string unverifiable = "EET brána vrátila potvrzení, které nelze ověřit (";
    const std::string savedAs =
        "). Soubor je uložen jako " + kConfirmation + ". " + kNotFiledUnlessChecked;
    struct Case {
        const char* what;
        SendOutcome outcome;
        std::vector<Shown> notices;
    };
    std::vector<Case> cases;

    // Only the seal's validity is spoiled. The receipt still names the facility and a number, yet
    // the text treats neither as proof.
    Receipt altered = facilityReceipt("333");
    altered.signatureValid = false;
    SendOutcome alteredKept = receiptOutcome(SendOutcomeKind::ReceiptUnverifiable, altered);
    alteredKept.kept.asidePath = kFolder + "/podani-potvrzeni-222.p7s";
    cases.push_back({"altered after sealing, an earlier receipt kept aside",
                     alteredKept,
                     {message(unverifiable + "jeho pečeť nesouhlasí s obsahem" + savedAs +
                              keptAside(kFolder + "/podani-potvrzeni-222.p7s"))}});
    // Clearing hasFiling selects this reason although the seal is valid and comes from the
    // facility.
    Receipt incomplete = facilityReceipt("");
    incomplete.hasFiling = false;
    cases.push_back(
        {"no number, date or password",
         receiptOutcome(SendOutcomeKind::ReceiptUnverifiable, incomplete),
         {message(unverifiable + "chybí v něm číslo, datum nebo heslo podání" + savedAs)}});
    // The seal is valid and its chain still traced, but the facility did not make it. A trusted
    // certificate alone therefore does not turn an answer into a receipt, and the text names the
    // actual sealer.
    Receipt stranger = facilityReceipt("77777");
    stranger.sealedBy = "Jana Účetní";
    stranger.sealedByFacility = false;
    cases.push_back(
        {"sealed by someone else",
         receiptOutcome(SendOutcomeKind::ReceiptUnverifiable, stranger),
         {message(unverifiable +
                  "nezapečetilo ho Společné technické zařízení správců daně, ale Jana Účetní" +
                  savedAs)}});

    Receipt test = facilityReceipt("999");
    test.sealedBy = kTestFacility;
    test.sealedByFacility = false;
    // A separate flag from sealedByFacility: the test facility is neither the real one nor a
    // stranger, and its receipts get a wording of their own.
    test.testFacility = true;
    SendOutcome testAnswer = receiptOutcome(SendOutcomeKind::TestFacility, test, "");
    // The helper marks the file as kept, so this is undone. The message for this outcome mentions
    // no file.
    testAnswer.kept = KeptFile{};
    cases.push_back({"the test facility's receipt to a filing",
                     testAnswer,
                     {message(std::string("EET brána vrátila potvrzení zapečetěné testovacím "
                                          "zařízením (") +
                              kTestFacility +
                              "), které nemůže učinit platné podání. Nic nebylo podáno, potvrzení "
                              "o odeslání nevzniklo.")}});
    // The same receipt with only dryRun changed: what denies a filing is just the answer that a
    // dry run hopes for.
    SendOutcome testToDryRun = testAnswer;
    testToDryRun.dryRun = true;
    cases.push_back(
        {"the test facility's receipt to a dry run",
         testToDryRun,
         {message(std::string("Podatelna podání zkontrolovala a vrátila zkušební potvrzení "
                              "(zapečetil ") +
                  kTestFacility + "). Nic nebylo podáno.")}});

    const std::string underNumber = kFolder + "/podani-potvrzeni-R7.p7s";
    // The number is part of the file name here, unlike the usual receipt of a filing, which is
    // saved under the plain name.
    SendOutcome real =
        receiptOutcome(SendOutcomeKind::DryRunReceipt, facilityReceipt("R7"), underNumber);
    real.dryRun = true;
    // Where it was kept, and why there when that is not beside the submission.
    auto realText = [](const std::string& path) {
        return std::string(
                   "Na zkušební odeslání vrátila EET brána potvrzení, které nezapečetilo "
                   "testovací zařízení (zapečetil ") +
               kFacility +
               ", číslo R7, 15.12.2026). Program ho za podání nepovažuje a uložil ho do souboru " +
               path +
               ". Ověřte v systému EPO nebo v datové schránce, zda podání nebylo přesto podáno.";
    };
    cases.push_back({"a real receipt to a dry run", real, {message(realText(underNumber))}});
    // Only the place changes: the text names the fallback file first, then explains why the file
    // could not lie beside the submission.
    SendOutcome realSpare = real;
    realSpare.savedPath = kSpare + "-potvrzeni-R7.p7s";
    realSpare.inFallbackFolder = true;
    realSpare.besidePath = underNumber;
    realSpare.besideError = ENAMETOOLONG;
    cases.push_back({"a real receipt to a dry run, in the fallback folder",
                     realSpare,
                     {message(realText(kSpare + "-potvrzeni-R7.p7s") +
                              "\n\nOdpověď EET brány nešlo uložit vedle podání jako " +
                              underNumber + " (název je příliš dlouhý), proto je uložena v " +
                              kSpare + "-potvrzeni-R7.p7s.")}});
    SendOutcome realLost = real;
    realLost.kept = KeptFile{};
    // The code decides the wording: ENOSPC appears as "na disku není místo", and the English text
    // in error is left out of the message.
    realLost.kept.errorCode = ENOSPC;
    realLost.kept.error = underNumber + ": No space left on device";
    cases.push_back({"a real receipt to a dry run that could not be saved",
                     realLost,
                     {message("Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit "
                              "do souboru " +
                              underNumber + ":\nna disku není místo")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(noticesOf(c.outcome), c.notices);
    }
}

// A receipt saved nowhere: the message is the only record left of the
// filing, so it carries the number, date and password.
TEST(SendNotices, AReceiptSavedNowhereIsWrittenOutInTheMessage) {
    // The path comes from savedPath, which names the intended file although nothing was written
    // there.
    const std::string start =
        "Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit do souboru " +
        kConfirmation + ":\n";
    const std::string filing = "\n\nČíslo podání: 8\nDatum podání: 15.12.2026\nHeslo: h3sl0";
    struct Case {
        const char* what;
        bool hasFiling;
        // A non-zero code takes precedence over the error text: ENOSPC with "no matter" reads "na
        // disku není místo". With 0 the error text is shown as it stands.
        int errorCode;
        std::string error;
        std::string text;
    } const cases[] = {
        {"a full disk", true, ENOSPC, "no matter", start + "na disku není místo" + filing},
        {"a reason without errno", true, 0, kConfirmation + ": cannot be written",
         start + kConfirmation + ": cannot be written" + filing},
        {"a receipt naming no filing", false, EROFS, "", start + "disk je jen pro čtení"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number, date and password stay filled even in the case that clears hasFiling. Their
        // absence from that message therefore shows that the flag decides, not empty fields.
        Receipt r = facilityReceipt("8");
        r.hasFiling = c.hasFiling;
        SendOutcome o = receiptOutcome(SendOutcomeKind::ReceiptNotSaved, r);
        // Turns the helper's saved file into a failed save before the reason is filled in.
        o.kept = KeptFile{};
        o.kept.errorCode = c.errorCode;
        o.kept.error = c.error;
        EXPECT_EQ(noticesOf(o), std::vector<Shown>{message(c.text)});
    }
}

// A large filing handed over for later: its ID and password, where the
// answer was kept, and a second box when it could not be kept.
TEST(SendNotices, AHandOverGivesItsIdAndPassword) {
    // Common to all cases: the ID and password are given whatever the status, the mode or the fate
    // of the file.
    const std::string head =
        "EET brána velké podání převzala ke zpracování později.\nID předání: P-0002\nHeslo: xyz";
    // The explanation for a real filing. For a dry run the next string takes its place, since a
    // hand-over was not an answer it should get.
    const std::string later =
        "\n\nPotvrzení o podání zatím nevzniklo, přijde později; vyzvedněte ho v systému EPO (s "
        "ID předání a heslem).";
    const std::string dryRunLater =
        "\n\nNa zkušební odeslání takto odpovědět neměla. Program odpověď uložil; ověřte v "
        "systému EPO nebo v datové schránce, zda podání nebylo přesto podáno.";
    // Makes a hand-over that was saved under status 200. It carries no receipt, only the ID and
    // password, and a case that changes the status gets a different explanation.
    auto handOver = [](const std::string& savedPath) {
        SendOutcome o;
        o.kind = SendOutcomeKind::Offline;
        o.transfer.status = TransferStatus::Answered;
        o.transfer.requestSent = true;
        o.transfer.httpStatus = 200;
        o.offlineId = "P-0002";
        o.offlinePassword = "xyz";
        o.savedPath = savedPath;
        o.kept.ok = true;
        o.kept.path = savedPath;
        return o;
    };
    struct Case {
        const char* what;
        SendOutcome outcome;
        std::vector<Shown> notices;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"kept beside the submission",
         handOver(kHandOverFile),
         {message(head + later + "\nOdpověď je uložena v souboru " + kHandOverFile + ".")}});
    SendOutcome second = handOver(kHandOverFile);
    second.kept.asidePath = kFolder + "/podani-predani-P-0001.xml";
    // The portal's words get a box of their own ahead of the program's message, so this case
    // expects two boxes.
    second.gatewayMessages = {"Podání převzato."};
    cases.push_back({"the portal's words first, an earlier hand-over kept aside",
                     second,
                     {gateway("Podání převzato."),
                      message(head + later + "\nOdpověď je uložena v souboru " + kHandOverFile +
                              "." + keptAside(kFolder + "/podani-predani-P-0001.xml"))}});
    // The fallback file carries the hand-over's ID in its name, and the text mentions the path
    // twice: as the place of the answer and in the explanation that follows.
    SendOutcome spare = handOver(kSpare + "-predani-P-0002.xml");
    spare.inFallbackFolder = true;
    spare.besidePath = kHandOverFile;
    spare.besideError = EACCES;
    cases.push_back({"kept in the fallback folder",
                     spare,
                     {message(head + later + "\nOdpověď je uložena v souboru " + kSpare +
                              "-predani-P-0002.xml.\n\nOdpověď EET brány nešlo uložit vedle "
                              "podání jako " +
                              kHandOverFile + " (přístup odepřen), proto je uložena v " + kSpare +
                              "-predani-P-0002.xml.")}});
    SendOutcome toDryRun = handOver(kHandOverFile);
    toDryRun.dryRun = true;
    cases.push_back(
        {"to a dry run",
         toDryRun,
         {message(head + dryRunLater + "\nOdpověď je uložena v souboru " + kHandOverFile + ".")}});
    // Under a status other than success (a gateway's error, say): nothing
    // seals a hand-over, so it is not taken for one without a look in the portal.
    for (const long status : {500L, 503L, 302L}) {
        // Server errors and a redirect get the same doubt in place of the usual promise of a later
        // receipt. The ID and password still come first, because the user needs them to look the
        // filing up.
        SendOutcome underError = handOver(kHandOverFile);
        underError.transfer.httpStatus = status;
        cases.push_back({"under another status than success",
                         underError,
                         {message(head + "\n\nEET brána ale odpověděla se stavem HTTP " +
                                  std::to_string(status) +
                                  ", převzetí podání proto není jisté. Program odpověď uložil; "
                                  "ověřte v systému EPO nebo v datové schránce, zda bylo podání "
                                  "převzato.\nOdpověď je uložena v souboru " +
                                  kHandOverFile + ".")}});
    }
    // The first box drops the sentence about the saved file but keeps the ID and password, which
    // are recorded nowhere else. The reason follows in a second box.
    SendOutcome lost = handOver(kHandOverFile);
    lost.kept = KeptFile{};
    lost.kept.errorCode = ENOSPC;
    cases.push_back({"not kept: the hand-over is written out, then why",
                     lost,
                     {message(head + later),
                      message("Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit "
                              "do souboru " +
                              kHandOverFile + ":\nna disku není místo")}});
    // Only the first box changes with dryRun: the report of the failed save is worded the same for
    // both.
    SendOutcome lostToDryRun = lost;
    lostToDryRun.dryRun = true;
    cases.push_back({"not kept, to a dry run",
                     lostToDryRun,
                     {message(head + dryRunLater),
                      message("Podání bylo odesláno, ale odpověď EET brány se nepodařilo uložit "
                              "do souboru " +
                              kHandOverFile + ":\nna disku není místo")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(noticesOf(c.outcome), c.notices);
    }
}

// Builds a finding with its stop flag worked out from the type. Section, item and row stay empty
// until a test fills them in.
Finding finding(const std::string& type, const std::string& code, const std::string& text) {
    Finding f;
    f.type = type;
    f.code = code;
    f.text = text;
    // Only I, N and P let a filing pass. Everything else stops it, including an unknown type such
    // as "X" and an empty one, so an unfamiliar finding is not taken for a mere warning.
    f.stops = type != "I" && type != "N" && type != "P";
    return f;
}

// Each finding in a box of its own: its text, then its type in words with
// its code and where it points.
TEST(SendNotices, EachFindingIsShownWithItsTypeCodeAndPlace) {
    // All three parts of the place are filled, which fixes their order in the text: section, item,
    // row.
    Finding pointed = finding("N", "KH07", "Nesouhlasí");
    pointed.section = "A.4";
    pointed.item = "dan1";
    pointed.row = "12";
    // Parts left empty vanish together with their commas: only ", řádek 1" follows the code.
    Finding rowOnly = finding("K", "ZK", "Chybí údaj");
    rowOnly.row = "1";
    // With no text the box starts directly with the type, without a blank first line, and a
    // missing code leaves no stray space before the comma.
    Finding bare = finding("S", "", "");
    bare.section = "B";
    struct Case {
        const char* what;
        Finding finding;
        std::string text;
    } const cases[] = {
        {"information", finding("I", "Z1", "a"), "a\ninformace Z1"},
        {"structure error", finding("S", "Z1", "a"), "a\nchyba struktury Z1"},
        {"critical error", finding("K", "Z1", "a"), "a\nkritická chyba Z1"},
        {"serious passing error", finding("N", "Z1", "a"), "a\nzávažná propustná chyba Z1"},
        {"passing error", finding("P", "Z1", "a"), "a\npropustná chyba Z1"},
        {"server exception", finding("E", "Z1", "a"), "a\nvýjimka serveru Z1"},
        {"a type nobody knows", finding("X", "Z1", "a"), "a\nzjištění typu X Z1"},
        {"no type", finding("", "Z1", "a"), "a\nzjištění bez typu Z1"},
        {"section, item and row", pointed,
         "Nesouhlasí\nzávažná propustná chyba KH07, oddíl A.4, položka dan1, řádek 12"},
        {"a row alone", rowOnly, "Chybí údaj\nkritická chyba ZK, řádek 1"},
        {"neither text nor code", bare, "chyba struktury, oddíl B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendOutcome o;
        o.kind = SendOutcomeKind::ErrorList;
        o.findings = {c.finding};
        // Follows the finding, so the outcome is consistent in itself. The closing sentence
        // depends on this flag.
        o.stops = c.finding.stops;
        const auto notices = noticesOf(o);
        // Has to stop the round here, since both boxes are indexed below. One finding gives two
        // boxes: its own and the closing one.
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[0], gateway(c.text));
        // Only the caption is checked: the wording of the closing sentence has a test of its own.
        EXPECT_EQ(notices[1].caption, "Message");
    }
}

// After the findings, in their order, what they mean: for a filing and for
// a dry run.
TEST(SendNotices, AnErrorListClosesWithWhatItMeans) {
    // Holds a passing finding before a stopping one. The boxes must keep this order, and the list
    // still counts as stopping.
    const std::vector<Finding> stopping = {finding("P", "ZP", "Upozornění"),
                                           finding("K", "ZK", "Chybí údaj")};
    const std::vector<Shown> stoppingBoxes = {gateway("Upozornění\npropustná chyba ZP"),
                                              gateway("Chybí údaj\nkritická chyba ZK")};
    const std::vector<Finding> warnings = {finding("I", "ZI", "Informace"),
                                           finding("P", "ZP", "Upozornění")};
    const std::vector<Shown> warningBoxes = {gateway("Informace\ninformace ZI"),
                                             gateway("Upozornění\npropustná chyba ZP")};
    // A single piece of information. It is the cleanTestCheck flag in the table, not this code,
    // that tells the case apart from ordinary warnings.
    const std::vector<Finding> testMode = {finding("I", "TEST_REZIM", "Testovací režim")};
    const std::vector<Shown> testModeBoxes = {gateway("Testovací režim\ninformace TEST_REZIM")};
    struct Case {
        const char* what;
        std::vector<Finding> findings;
        std::vector<Shown> boxes;
        // Given by hand, not derived from the findings. Three combinations of the first two flags
        // each appear once for a filing and once for a dry run: with cleanTestCheck set, a filing
        // reads that nothing was filed, and a dry run that no error was found.
        bool stops, cleanTestCheck, dryRun;
        std::string closing;
    } const cases[] = {
        {"errors stop a filing", stopping, stoppingBoxes, true, false, false,
         "EET brána podání zastavila kvůli chybám (viz předchozí zprávy). Podání nebylo přijato, "
         "potvrzení o odeslání nevzniklo."},
        {"warnings and no receipt", warnings, warningBoxes, false, false, false,
         std::string("EET brána podání nezastavila, hlásí jen upozornění (viz předchozí zprávy), "
                     "potvrzení o přijetí ale nevrátila. ") +
             kNotFiledUnlessChecked},
        {"test mode nobody asked for", testMode, testModeBoxes, false, true, false,
         "EET brána odpověděla v testovacím režimu. Nic nebylo podáno, potvrzení o odeslání "
         "nevzniklo."},
        {"a dry run's errors", stopping, stoppingBoxes, true, false, true,
         "Podatelna v podání našla chyby, které by podání zastavily (viz předchozí zprávy). Nic "
         "nebylo podáno."},
        {"a dry run's warnings", warnings, warningBoxes, false, false, true,
         "Podatelna v podání našla jen upozornění, podání by nezastavila (viz předchozí zprávy). "
         "Nic nebylo podáno."},
        {"a dry run's clean check", testMode, testModeBoxes, false, true, true,
         "Podatelna podání zkontrolovala a nenašla chybu. Nic nebylo podáno."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendOutcome o;
        o.kind = SendOutcomeKind::ErrorList;
        o.findings = c.findings;
        o.stops = c.stops;
        o.cleanTestCheck = c.cleanTestCheck;
        o.dryRun = c.dryRun;
        // The findings' boxes are the same for a filing and a dry run, so each case only adds its
        // closing sentence to them.
        std::vector<Shown> expected = c.boxes;
        expected.push_back(message(c.closing));
        EXPECT_EQ(noticesOf(o), expected);
    }
}

// Any other answer: the portal's own words first, each in its box, then what
// the HTTP status means.
TEST(SendNotices, AnyOtherAnswerGivesThePortalsWordsThenItsStatus) {
    // Starts with the parenthesis that closes "(HTTP 200" in the expected texts. Cases with a
    // success status use it.
    const std::string notReceipt =
        "). Potvrzení o odeslání nevzniklo. " + std::string(kNotFiledUnlessChecked);
    struct Case {
        // The statuses sample each range: 200 and 204 are not a receipt, 302 and 600 are
        // unexpected, 400 and 403 are refusals, 500 and 503 are server errors. Only the first and
        // last of these groups tell the user to check whether the filing arrived.
        long status;
        // Each entry gets its own box, even an empty one: three entries, the middle one blank,
        // give three boxes and then the closing message.
        std::vector<std::string> words;
        std::vector<Shown> notices;
    } const cases[] = {
        {200,
         {},
         {message("EET brána odpověděla něčím, co není potvrzení o podání (HTTP 200" +
                  notReceipt)}},
        {200,
         {"prvnířádek", "", "druhá"},
         {gateway("prvnířádek"), gateway(""), gateway("druhá"),
          message("EET brána odpověděla něčím, co není potvrzení o podání (HTTP 200" +
                  notReceipt)}},
        {204,
         {},
         {message("EET brána odpověděla něčím, co není potvrzení o podání (HTTP 204" +
                  notReceipt)}},
        {302,
         {},
         {message("EET brána odpověděla neočekávaně (HTTP 302). Potvrzení o odeslání "
                  "nevzniklo.")}},
        {400,
         {},
         {message("EET brána podání odmítla (HTTP 400). Podání nebylo přijato, potvrzení o "
                  "odeslání nevzniklo.")}},
        {403,
         {},
         {message("EET brána podání odmítla (HTTP 403). Podání nebylo přijato, potvrzení o "
                  "odeslání nevzniklo.")}},
        {500,
         {},
         {message("EET brána hlásí chybu serveru (HTTP 500). Potvrzení o odeslání "
                  "nevzniklo. Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, "
                  "ověřte v systému EPO nebo v datové schránce, zda bylo podáno.")}},
        {503,
         {"Služba není dostupná"},
         {gateway("Služba není dostupná"),
          message("EET brána hlásí chybu serveru (HTTP 503). Potvrzení o odeslání "
                  "nevzniklo. Podání mohlo na podatelnu dorazit. Než ho odešlete znovu, "
                  "ověřte v systému EPO nebo v datové schránce, zda bylo podáno.")}},
        {600,
         {},
         {message("EET brána odpověděla neočekávaně (HTTP 600). Potvrzení o odeslání "
                  "nevzniklo.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SendOutcome o;
        o.kind = SendOutcomeKind::UnexpectedAnswer;
        o.transfer.status = TransferStatus::Answered;
        o.transfer.requestSent = true;
        o.transfer.httpStatus = c.status;
        o.gatewayMessages = c.words;
        EXPECT_EQ(noticesOf(o), c.notices);
    }
}

// No answer: why, on a line of its own; the advice to check before sending
// again only when the request went out, and never after a dry run (it filed
// nothing).
TEST(SendNotices, NoConnectionSaysWhyAndWhenToCheckFirst) {
    struct Case {
        const char* what;
        FailureReason reason;
        // The error text is shown only for the reason Other, after "Důvod:", and the proxy's
        // address only for the reason Proxy. The remaining reasons have fixed sentences.
        std::string error, proxy;
        // 0 stands for a proxy that gave no HTTP answer, and the text then leaves out the
        // parenthesis. With 403 it reads "(HTTP 403)".
        long proxyStatus;
        // Printed in whole megabytes: 16u << 20 is 16777216 bytes and gives 16, while 1000 bytes
        // round down to 0.
        size_t maxAnswerBytes;
        std::string why;
    } const cases[] = {
        {"untrusted", FailureReason::Untrusted, "", "", 0, 16u << 20,
         "Certifikát EET brány není důvěryhodný (ověření zabezpečeného spojení selhalo)."},
        {"unknown host", FailureReason::HostNotFound, "", "", 0, 16u << 20,
         "Adresu EET brány se nepodařilo najít (název serveru je neznámý)."},
        {"refused", FailureReason::Refused, "", "", 0, 16u << 20, "EET brána spojení odmítla."},
        {"timed out", FailureReason::TimedOut, "", "", 0, 16u << 20,
         "EET brána neodpověděla včas."},
        {"too large", FailureReason::TooLarge, "", "", 0, 16u << 20,
         "Odpověď EET brány byla příliš velká (víc než 16 MB), nebyla uložena."},
        {"too large for a cap under a megabyte", FailureReason::TooLarge, "", "", 0, 1000,
         "Odpověď EET brány byla příliš velká (víc než 0 MB), nebyla uložena."},
        {"broken", FailureReason::Broken, "", "", 0, 16u << 20,
         "Spojení se během přenosu přerušilo."},
        {"a proxy refusing the tunnel", FailureReason::Proxy, "", "http://127.0.0.1:3128", 403,
         16u << 20,
         "Proxy server http://127.0.0.1:3128 spojení s EET bránou nezprostředkoval (HTTP 403). K "
         "EET bráně nic neodešlo. Proxy určují proměnné prostředí https_proxy a no_proxy."},
        {"a proxy that does not answer", FailureReason::Proxy, "", "http://127.0.0.1:3128", 0,
         16u << 20,
         "Proxy server http://127.0.0.1:3128 spojení s EET bránou nezprostředkoval. K EET bráně "
         "nic neodešlo. Proxy určují proměnné prostředí https_proxy a no_proxy."},
        {"the signature changed while it was sent", FailureReason::BodyChanged, "", "", 0,
         16u << 20,
         "Soubor s podpisem se během odesílání změnil nebo ho nelze přečíst, odesílání bylo "
         "přerušeno."},
        {"anything else, in libcurl's words", FailureReason::Other,
         "Protocol \"http\" not supported or disabled in libcurl", "", 0, 16u << 20,
         "Důvod: Protocol \"http\" not supported or disabled in libcurl"},
    };
    for (const Case& c : cases) {
        // Each reason runs with all four combinations, even unlikely ones such as an unknown host
        // after the request was sent. This shows that the flags alone decide about the advice, not
        // the reason.
        for (const bool sent : {false, true}) {
            for (const bool dryRun : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (sent ? ", sent" : ", not sent") +
                             (dryRun ? ", dry run" : ""));
                SendOutcome o;
                o.kind = SendOutcomeKind::NoConnection;
                o.dryRun = dryRun;
                o.transfer.status = TransferStatus::Failed;
                o.transfer.reason = c.reason;
                o.transfer.requestSent = sent;
                o.transfer.error = c.error;
                o.transfer.proxy = c.proxy;
                o.transfer.proxyStatus = c.proxyStatus;
                // Of the four combinations only a filing whose request was sent gets the advice.
                // The other three end with the reason.
                const std::string advice =
                    sent && !dryRun ? std::string("\n\n") + kCheckFirst : std::string();
                // One box holds everything: the failure on the first line, the reason on the
                // second, and the advice, if any, after a blank line.
                EXPECT_EQ(noticesOf(o, c.maxAnswerBytes),
                          std::vector<Shown>{
                              message("Spojení s EET bránou se nezdařilo.\n" + c.why + advice)});
            }
        }
    }
}

TEST(SendNotices, CancelAdvisesCheckingOnlyWhenTheRequestWentOut) {
    // A cancelled sending states no reason, unlike a failed connection: the only thing that may
    // follow this text is the advice to check.
    const std::string cancelled = "Odesílání bylo zrušeno. Potvrzení o odeslání nevzniklo.";
    struct Case {
        const char* what;
        // The second and third cases differ only in dryRun, which alone takes the advice away
        // again.
        bool sent, dryRun;
        std::string text;
    } const cases[] = {
        {"before anything went out", false, false, cancelled},
        {"once the request was out", true, false, cancelled + "\n\n" + kCheckFirst},
        {"a dry run, once the request was out", true, true, cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendOutcome o;
        o.kind = SendOutcomeKind::Cancelled;
        o.dryRun = c.dryRun;
        o.transfer.status = TransferStatus::Cancelled;
        o.transfer.requestSent = c.sent;
        EXPECT_EQ(noticesOf(o), std::vector<Shown>{message(c.text)});
    }
}

// Why nothing was sent, said before anything leaves.
TEST(SendNotices, ARefusalBeforeSendingSaysWhyAndThatNothingWasSent) {
    // Passed to the function beside the outcome: when another program is busy with the submission,
    // the outcome holds no problem to take the path from.
    const std::string xml = kFolder + "/podani.xml";
    const std::string signature = kFolder + "/podani.p7s";
    struct Case {
        const char* what;
        PrepareKind kind;
        // The string means what the refusal needs: a path, or the offending character for an
        // e-mail that cannot be encoded. The number is an errno value for an answer that could not
        // be kept, so EISDIR reads "na tom místě je složka", and 0 in the other rows.
        PlanProblem problem;
        std::string text;
    } const cases[] = {
        {"another program works on the submission",
         PrepareKind::Busy,
         {},
         "S podáním " + xml +
             " právě pracuje jiný program nebo jiné okno. Počkejte, až skončí, a zkuste to znovu. "
             "Nic "
             "nebylo odesláno."},
        {"no e-mail",
         PrepareKind::Refused,
         {PlanRefusal::NoEmail, "", 0},
         "nevyplnili jste e-mail!"},
        {"an e-mail character outside Windows-1250",
         PrepareKind::Refused,
         {PlanRefusal::EmailCharacter, "Ж", 0},
         "E-mail obsahuje znak „Ж“, který nelze odeslat. Opravte prosím e-mail."},
        {"no signature",
         PrepareKind::Refused,
         {PlanRefusal::SignatureUnreadable, signature, 0},
         "Soubor s podpisem " + signature +
             " nelze přečíst nebo je prázdný.\n\nPřed odesláním soubor podepište."},
        {"a signature too large",
         PrepareKind::Refused,
         {PlanRefusal::SignatureTooLarge, signature, 0},
         "Soubor s podpisem " + signature +
             " je příliš velký k odeslání (víc než 200 MB). Nic nebylo odesláno."},
        {"a stale signature",
         PrepareKind::Refused,
         {PlanRefusal::StaleSignature, xml, 0},
         "Soubor " + xml + " se od podpisu změnil. Podepište ho znovu."},
        {"a folder at the receipt's name",
         PrepareKind::Refused,
         {PlanRefusal::AnswerCannotBeKept, kConfirmation, EISDIR},
         "Odpověď EET brány by nešlo uložit vedle podání: " + kConfirmation +
             " (na tom místě je složka). Nic nebylo odesláno."},
        {"a name too long",
         PrepareKind::Refused,
         {PlanRefusal::AnswerCannotBeKept, kConfirmation, ENAMETOOLONG},
         "Odpověď EET brány by nešlo uložit vedle podání: " + kConfirmation +
             " (název je příliš dlouhý). Nic nebylo odesláno."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepareOutcome outcome;
        outcome.kind = c.kind;
        // A busy submission leaves the problem at its default, and the empty braces in its row are
        // not used.
        if (c.kind == PrepareKind::Refused) outcome.problem = c.problem;
        EXPECT_EQ(shown(prepareRefusalNotice(outcome, xml)), message(c.text));
    }
}

TEST(SendNotices, TheQuestionBeforeFilingAgainNamesTheEarlierFiling) {
    // The first member tells a hand-over from a receipt: false gives "číslo" with the date, true
    // gives "ID předání" with the ID alone. The last member says whether the earlier file proves
    // the filing, and false adds a second paragraph that names that file.
    EXPECT_EQ(shown(earlierFilingQuestion({false, "2026000042", "1.4.2026", "", "", true})),
              message("Toto podání už bylo podáno (číslo 2026000042, 1.4.2026). Opravdu ho "
                      "podat znovu?"));
    EXPECT_EQ(shown(earlierFilingQuestion({true, "P-77", "", "", "", true})),
              message("Toto podání už bylo podáno (ID předání P-77). Opravdu ho podat znovu?"));
    // A receipt whose seal does not verify may stand for a filing, but proves none.
    EXPECT_EQ(
        shown(earlierFilingQuestion({false, "2026000042", "1.4.2026", "h", kConfirmation, false})),
        message("Toto podání už bylo podáno (číslo 2026000042, 1.4.2026). Opravdu ho "
                "podat znovu?\n\nPotvrzení v souboru " +
                kConfirmation +
                " ale podání neprokazuje: jeho pečeť nesouhlasí s obsahem nebo ho "
                "nezapečetilo Společné technické zařízení správců daně. Zda bylo podáno, "
                "ověřte tlačítkem Zjistit stav, v systému EPO nebo v datové schránce."));
}

// The trust store named by SSL_CERT_FILE is looked at before any connection.
TEST(SendNotices, AnUnusableTrustStoreIsNamedBeforeSending) {
    TempDir dir;
    // Only an opening line, not a complete certificate, and still no complaint: the check looks at
    // the file itself and not at what it holds.
    writeText(dir.file("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
    // An ordinary file that one case uses as if it were a folder. The system reports that with
    // another error than a missing file, but the user reads the same "neexistuje".
    writeText(dir.file("soubor"), "");
    // Without this folder its case would read as a missing file, so a failed mkdir ends the test
    // here.
    ASSERT_EQ(mkdir(dir.file("slozka").c_str(), 0700), 0);
    const std::string named = " (proměnná prostředí SSL_CERT_FILE) ";
    struct Case {
        const char* what;
        std::string caBundle;
        // No value means that nothing is to be reported and the sending may go on.
        std::optional<std::string> text;
    } const cases[] = {
        {"none named: the system's", "", std::nullopt},
        {"a file that can be read", dir.file("ca.pem"), std::nullopt},
        {"missing", dir.file("chybi.pem"),
         "Soubor s důvěryhodnými certifikáty " + dir.file("chybi.pem") + named +
             "neexistuje. Nic nebylo odesláno."},
        {"below a file", dir.file("soubor/ca.pem"),
         "Soubor s důvěryhodnými certifikáty " + dir.file("soubor/ca.pem") + named +
             "neexistuje. Nic nebylo odesláno."},
        {"a folder", dir.file("slozka"),
         "Soubor s důvěryhodnými certifikáty " + dir.file("slozka") + named +
             "není obyčejný soubor. Nic nebylo odesláno."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        endpoint::Target target;
        target.caBundle = c.caBundle;
        const auto notice = trustFileNotice(target);
        // Stops the test if a notice appears where none is expected, or the other way round. After
        // it, a present notice guarantees that the expected text can be dereferenced too.
        ASSERT_EQ(notice.has_value(), c.text.has_value());
        if (notice) {
            EXPECT_EQ(shown(*notice), message(*c.text));
        }
    }
}

// Sending needs all three: a certificate, a submission and its signature.
TEST(SendNotices, SendingNeedsCertificateSubmissionAndSignature) {
    // One text for whatever is absent: it lists all three needs and does not say which of them is
    // unmet.
    const Shown missing = message(
        "Před odesláním je třeba načíst certifikát, podepisovaný soubor a soubor podepsat!");
    struct Case {
        const char* what;
        // The state keeps these flags as int, and only the value 1 counts as set. The last row
        // uses 2 throughout, which a plain test for non-zero would accept.
        int cert, xml, signature;
        bool ready;
    } const cases[] = {
        {"all three", 1, 1, 1, true},       {"nothing yet", 0, 0, 0, false},
        {"no certificate", 0, 1, 1, false}, {"no submission", 1, 0, 1, false},
        {"not signed", 1, 1, 0, false},     {"a flag other than 1 is not set", 2, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A local state instead of sharedState(), so each case starts from the defaults and leaves
        // nothing behind for other tests.
        SharedState s;
        s.certLoaded = c.cert;
        s.xmlLoaded = c.xml;
        s.xmlSigned = c.signature;
        const auto notice = preconditionNotice(s);
        // No notice means ready to send, so the negated optional is compared with the expected
        // readiness.
        ASSERT_EQ(!notice, c.ready);
        if (notice) {
            EXPECT_EQ(shown(*notice), missing);
        }
    }
}

}  // namespace
