// What both front ends say about a sending: the refusals before it, what the
// portal's answer means, why no answer came. The window shows a sentence in a
// message box; the command line prints the same sentence on the file's line
// (oneLine).
#pragma once

#include <string>

#include "filing/SendStep.h"
#include "frontend/ShownPath.h"
#include "submit/Answer.h"

namespace texts {

extern const char kGatewayCaption[];  // the caption of the portal's own words
extern const char kNothingSent[];     // "Nic nebylo odesláno."

// Why nothing was sent (busy, or the plan refused).
std::string prepareRefusal(const PrepareOutcome& outcome, const std::string& xmlPath,
                           const ShownPath& shown);
std::string planRefusal(const PlanProblem& problem, const ShownPath& shown);

// The question before a second filing of one submission; for a receipt
// that proves nothing, why.
std::string earlierFilingQuestion(const EarlierFilingFound& earlier, const ShownPath& shown);

// What names an earlier filing: "číslo 4711, 15.12.2026" or "ID předání P-7".
std::string earlierFilingFacts(const EarlierFilingFound& earlier);

// A submission not sent in a batch that leaves filed submissions alone.
std::string filedEarlier(const EarlierFilingFound& earlier, const ShownPath& shown);

// A submission a batch did not send: the portal could not be reached, or gave
// no answer, when failedAt was sent.
std::string notSentPortalNotThere(const std::string& failedAt, const ShownPath& shown);

// One finding of an error list: its text, then on a line of its own its type
// in words with its code and where it points ("kritická chyba ZK, oddíl A,
// řádek 3").
std::string findingMessage(const Finding& finding);
std::string findingType(const std::string& type);

// What the outcome means, after the portal's own words: the closing message
// of the window, the text of the command line's line. Receipts say who sealed
// them and whether the seal was traced to a root.
std::string outcomeText(const SendOutcome& outcome, size_t maxAnswerBytes, const ShownPath& shown);

// A second message, when the outcome has one: a hand-over that could not be
// kept. Empty otherwise.
std::string outcomeAfterword(const SendOutcome& outcome, const ShownPath& shown);

// Where an earlier answer was kept, and why an answer lies in the fallback
// folder: paragraphs added to an outcome's message (empty when none).
std::string keptAsideNote(const KeptFile& kept, const ShownPath& shown);
std::string fallbackNote(const SendOutcome& outcome, const ShownPath& shown);

// No answer came: "Spojení s EET bránou se nezdařilo." and why, on a line of
// its own.
std::string noConnection(const TransferResult& transfer, size_t maxAnswerBytes);
// Who sealed a receipt, and whether the seal was traced to a root: the lines
// that end a receipt's message.
std::string sealNote(const Receipt& receipt);
// The receipt's sealer, "neznámé" when it names none.
std::string sealer(const Receipt& receipt);
// The same as part of a line: "zapečetil …, ověřeno ke kořenové autoritě"
// (or "…, cesta ke kořenové autoritě neověřena").
std::string sealedByLine(const Receipt& receipt);

// A message's lines as one (for a line per file).
std::string oneLine(const std::string& text);

}  // namespace texts
