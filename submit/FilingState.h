// The portal's answer to the question about a filing's state (epo_stav):
// every field it gave, and what the tax application has done with the
// filing. Plain functions over bytes, no texts for the user.
#pragma once

#include <string>
#include <vector>

#include "submit/Answer.h"

// stav_podapl, as the portal gives it.
enum class ApplicationState {
    Missing,    // not in the answer
    NotYet,     // 1: not processed yet
    Rejected,   // 2
    Processed,  // 3
    Other,      // a value this program does not know
};

struct StateField {
    std::string name;
    std::string value;  // UTF-8, safe to show (AnswerEncoding.h), surrounding blanks trimmed
};

struct FilingState {
    // Every field the answer gave: the known ones (portal::kStateFields) in
    // that order, then any other attribute or plain child element of the
    // root, in the order they came.
    std::vector<StateField> fields;
    ApplicationState application = ApplicationState::Missing;

    // A field's value; empty when the answer did not give it.
    std::string value(const char* name) const;
};

enum class StateAnswerKind {
    State,      // XML holding at least one known field
    ErrorList,  // <Chyby>: findings holds them
    Other,      // an HTML page, an empty or garbled answer
};

struct StateAnswer {
    StateAnswerKind kind = StateAnswerKind::Other;
    FilingState state;
    std::vector<Finding> findings;
};

// Reads the answer in whatever encoding it declares. A field is read from an
// attribute of the root, or else from a child element of the root.
StateAnswer readStateAnswer(const std::string& body);
