// What kind of answer the portal gave: a receipt, a list of errors and
// notices, an acknowledgement of a large filing processed later, or
// something else. Plain functions over bytes, no toolkit, no texts for the
// user (those belong to the code that shows them).
#pragma once

#include <string>
#include <vector>

#include "submit/Receipt.h"

enum class AnswerKind {
    Receipt,    // PKCS#7 signedData; see receipt for what it proves
    ErrorList,  // <Chyby>
    Offline,    // <Odpoved><Potvrzeni ID_predani Heslo/>
    Other,      // an HTML page, an empty body, garbage
};

// One finding of an error list, as the portal wrote it (UTF-8, safe to
// show: see AnswerEncoding.h). Where it points is empty when not given.
struct Finding {
    std::string type;                // I, S, K, N, P, E
    std::string code;                // Zkr
    std::string text;                // the human text, entities and CDATA decoded
    std::string section, item, row;  // Oddil, Polozka, Radek
    std::string detail;              // DoplInfo
    bool stops = false;
};

struct Answer {
    AnswerKind kind = AnswerKind::Other;
    Receipt receipt;
    std::vector<Finding> findings;
    std::string offlineId, offlinePassword;
};

Answer readAnswer(const std::string& body, const std::string& receiptRoots = {});

// Whether the portal would stop a filing with these findings.
bool anyStops(const std::vector<Finding>& findings);
// Test mode's "nothing wrong": the single TEST_REZIM finding.
bool isCleanTestCheck(const std::vector<Finding>& findings);
