/*
 * Words the answer to a question about a filing's state, either as a message of several lines
 * (statusText) or as a single line (statusLine). Both take the facts from stateFacts and the
 * closing sentence from stateClosing, so they cannot disagree about a state. When the question
 * brought a receipt, the outcome of storing it is a SendOutcome, and the texts for sending are
 * reused for it. Nothing is asked or saved here: the functions only read a finished StatusOutcome.
 */
#include "frontend/StatusTexts.h"

#include "frontend/SendTexts.h"
#include "frontend/SignTexts.h"
#include "frontend/SystemReason.h"
#include "submit/AnswerEncoding.h"
#include "submit/Portal.h"

namespace texts {

namespace {

const char kNotAsked[] = "Na stav podání se program podatelny nezeptal.";
const char kCheckInEpo[] = "Stav podání ověřte v systému EPO nebo v datové schránce.";

// Short words for the list of facts, used when the portal sent no text of its own. A state the
// program does not know is shown by its raw value, so the user can still quote it.
std::string applicationWords(const FilingState& s) {
    switch (s.application) {
        case ApplicationState::NotYet:
            return "zatím nezpracováno";
        case ApplicationState::Rejected:
            return "odmítnuto";
        case ApplicationState::Processed:
            return "zpracováno";
        case ApplicationState::Missing:
        case ApplicationState::Other:
            break;
    }
    return "stav " + s.value(portal::kStateApplication);
}

// What the tax application's state means, in a sentence of ours.
std::string stateClosing(const FilingState& s) {
    switch (s.application) {
        case ApplicationState::NotYet:
            return "Podatelna podání přijala, daňová aplikace ho zatím nezpracovala.";
        case ApplicationState::Rejected:
            return "Daňová aplikace podání odmítla. Podrobnosti najdete v systému EPO nebo v "
                   "datové schránce.";
        case ApplicationState::Processed:
            return "Daňová aplikace podání zpracovala.";
        // Missing and Other are kept apart here: in the first the portal gave no state, in the
        // second it gave one that is unknown and therefore quoted. Both send the user elsewhere to
        // check.
        case ApplicationState::Missing:
            return std::string("Podatelna neuvedla, jak daňová aplikace s podáním naložila. ") +
                   kCheckInEpo;
        case ApplicationState::Other:
            break;
    }
    return "Podatelna uvedla stav daňové aplikace „" + s.value(portal::kStateApplication) +
           "“, který program nezná. " + kCheckInEpo;
}

// What was asked about: "podání číslo 123 (15.12.2026)" or the hand-over's ID.
// Numbers and dates come from the portal too: never shown raw.
std::string askedAbout(const StatusOutcome& o) {
    const std::string number = displaySafe(o.asked.number);
    // A hand-over is identified by its ID alone; a filing gets its date in brackets when one is
    // known.
    if (o.asked.handOver) return "velké podání (ID předání " + number + ")";
    return "podání číslo " + number +
           (o.asked.date.empty() ? "" : " (" + displaySafe(o.asked.date) + ")");
}

std::string fetchedText(const StatusOutcome& o, const ShownPath& shown) {
    const SendOutcome& f = o.fetched;
    // Fetching can also end in a receipt that was not saved or cannot be verified. Those cases
    // already have sentences among the texts for sending, so only Filed is worded here.
    if (f.kind != SendOutcomeKind::Filed) return outcomeText(f, portal::kMaxAnswerBytes, shown);
    const Receipt& r = f.receipt;
    return "Podatelna " + askedAbout(o) +
           " zpracovala a vydala potvrzení o podání. Soubor s potvrzením: " + shown(f.savedPath) +
           "\n\nČíslo podání: " + displaySafe(r.number) + "\nDatum podání: " + displaySafe(r.date) +
           "\n" + sealNote(r) + keptAsideNote(f.kept, shown) + fallbackNote(f, shown);
}

// The same unusable answer reads differently by question: someone waiting for a receipt must also
// learn that no file was stored. The HTTP status is quoted in both.
std::string unexpectedText(const StatusOutcome& o) {
    const std::string status = "(HTTP " + std::to_string(o.transfer.httpStatus) + ")";
    if (o.question == FilingQuestion::HandOverReceipt)
        return "Podatelna odpověděla něčím, co není potvrzení o podání ani zpráva o jeho "
               "zpracování " +
               status + ". Nic nebylo uloženo. " + kCheckInEpo;
    return "Podatelna odpověděla něčím, co není stav podání " + status + ". " + kCheckInEpo;
}

// Findings in reply to a request for a receipt most likely mean that processing is still under
// way, so the advice is to ask again later. In reply to a question about the state they leave it
// unknown.
std::string findingsClosing(const StatusOutcome& o) {
    if (o.question == FilingQuestion::HandOverReceipt)
        return "Podatelna potvrzení o podání zatím nevydala (viz předchozí zprávy), velké podání "
               "nejspíš ještě není zpracované. Nic nebylo uloženo; zeptejte se později znovu.";
    return std::string("Podatelna stav podání neuvedla (viz předchozí zprávy). ") + kCheckInEpo;
}

}  // namespace

// Gives "label: value" entries in a fixed order and leaves out those without a value, so the list
// may be empty and callers must allow for that.
std::vector<std::string> stateFacts(const FilingState& s) {
    std::vector<std::string> facts;
    auto add = [&facts](const std::string& label, const std::string& value) {
        if (!value.empty()) facts.push_back(label + ": " + value);
    };
    const std::string applicationText = s.value(portal::kStateApplicationText);
    // The portal's own text wins. Without it our words for the state are used, except when the
    // state is missing: applicationWords would then give a label with nothing after it.
    if (!applicationText.empty())
        add("Daňová aplikace", applicationText);
    else if (s.application != ApplicationState::Missing)
        add("Daňová aplikace", applicationWords(s));
    const std::string preText = s.value(portal::kStatePreprocessingText);
    // The text is preferred again, with the bare preprocessing value as a fallback; if both are
    // empty, add drops the entry.
    add("Předzpracování", preText.empty() ? s.value(portal::kStatePreprocessing) : preText);
    const std::string date = s.value(portal::kStateFilingDate);
    const std::string time = s.value(portal::kStateFilingTime);
    // The space is put in only when both parts exist: "15.12.2026" and "10:05" give "15.12.2026
    // 10:05", while a date alone stays without a trailing space. If both are empty, the entry is
    // dropped.
    add("Podáno", date.empty() || time.empty() ? date + time : date + " " + time);
    add("Datum v daňové aplikaci", s.value(portal::kStateApplicationDate));
    add("Poznámka", s.value(portal::kStateApplicationNote));
    add("Přijímající úřad", s.value(portal::kStateOffice));
    return facts;
}

// Answers for each kind of outcome, and the refusals before any question say that the portal was
// not asked. UnexpectedAnswer leaves the switch for the last line.
std::string statusText(const StatusOutcome& o, const std::string& xmlPath, const ShownPath& shown) {
    switch (o.kind) {
        case StatusOutcomeKind::NothingToAsk:
            return "U podání " + shown(xmlPath) +
                   " není uložené potvrzení o podání ani o předání velkého podání, není "
                   "se na co ptát. Stav podání, které bylo podáno jinak, zjistíte v systému EPO.";
        case StatusOutcomeKind::NoPassword:
            return "Soubor " + shown(o.asked.path) +
                   " neuvádí heslo podání, bez něj podatelna stav nesdělí. " + kCheckInEpo;
        case StatusOutcomeKind::Busy:
            return busy(shown(xmlPath), kNotAsked);
        case StatusOutcomeKind::LockFailed:
            return "Vedle podání nelze vytvořit zámek " + shown(o.lockPath) + " (" +
                   systemReason(o.error) + "). " + kNotAsked;
        case StatusOutcomeKind::Cancelled:
            return "Zjišťování stavu bylo zrušeno. Nic nebylo podáno ani uloženo.";
        case StatusOutcomeKind::NoConnection:
            // noConnection says why the transfer failed. The added sentence reassures the user
            // that asking about a state files nothing, unlike a sending that breaks off.
            return noConnection(o.transfer, portal::kMaxAnswerBytes) +
                   "\n\nNic nebylo podáno ani uloženo.";
        case StatusOutcomeKind::State: {
            std::string text = "Stav: " + askedAbout(o) + "\n";
            for (const std::string& fact : stateFacts(o.state)) text += "\n" + fact;
            return text + "\n\n" + stateClosing(o.state);
        }
        case StatusOutcomeKind::ReceiptFetched:
            return fetchedText(o, shown);
        case StatusOutcomeKind::TestFacility:
            return "Podatelna místo potvrzení o podání vrátila potvrzení zapečetěné testovacím "
                   "zařízením (" +
                   sealer(o.fetched.receipt) + "), které nic nepotvrzuje. Nebylo uloženo. " +
                   kCheckInEpo;
        case StatusOutcomeKind::Findings:
            return findingsClosing(o);
        case StatusOutcomeKind::UnexpectedAnswer:
            break;
    }
    return unexpectedText(o);
}

// Two kinds get a layout of their own, because simply joining their long messages would read badly
// on one line; the rest is statusText passed through oneLine.
std::string statusLine(const StatusOutcome& o, const std::string& xmlPath, const ShownPath& shown) {
    if (o.kind == StatusOutcomeKind::State) {
        std::string line = askedAbout(o) + ": ";
        const std::vector<std::string> facts = stateFacts(o.state);
        for (size_t i = 0; i < facts.size(); ++i) line += (i ? "; " : "") + facts[i];
        // The full stop separates the facts from the closing sentence, so it is left out when
        // there are no facts.
        return line + (facts.empty() ? "" : ". ") + stateClosing(o.state);
    }
    // Both conditions are needed: a fetched receipt that was not accepted as Filed must not be
    // announced as processed, and goes to the general path below.
    if (o.kind == StatusOutcomeKind::ReceiptFetched && o.fetched.kind == SendOutcomeKind::Filed) {
        const SendOutcome& f = o.fetched;
        const Receipt& r = f.receipt;
        // The notes begin with blank lines meant for a message box. oneLine drops these and joins
        // the rest, so a single space is enough to attach them.
        const std::string notes = oneLine(keptAsideNote(f.kept, shown) + fallbackNote(f, shown));
        return "zpracováno, číslo " + displaySafe(r.number) + ", datum " + displaySafe(r.date) +
               ", potvrzení " + shown(f.savedPath) + "; " + sealedByLine(r) + "." +
               (notes.empty() ? "" : " " + notes);
    }
    return oneLine(statusText(o, xmlPath, shown));
}

}  // namespace texts
