// Texts compared as a person reads them: a mark such as "nelze učinit platné
// podání" is the same in capitals, without its accents, or with its accents
// as separate combining characters, and with any run of blanks.
#pragma once

#include <string>

// Lower case, Latin letters without their diacritics, combining marks
// dropped, each run of white space one blank, none at either end. Text that
// is not UTF-8 folds its well-formed parts only.
std::string foldedForMatching(const std::string& utf8);

// Whether folded(text) contains folded(part).
bool containsFolded(const std::string& text, const std::string& part);
