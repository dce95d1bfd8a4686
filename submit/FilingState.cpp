#include "submit/FilingState.h"

#include <cstring>

#include <pugixml.hpp>

#include "submit/AnswerEncoding.h"
#include "submit/Portal.h"

namespace {

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The character data of an element that holds nothing else; false for one
// with elements inside (not a field).
bool plainText(const pugi::xml_node& element, std::string& text) {
    text.clear();
    for (const pugi::xml_node& n : element.children()) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            text += n.value();
        else if (n.type() == pugi::node_element)
            return false;
    }
    return true;
}

bool isKnown(const char* name) {
    for (const char* field : portal::kStateFields)
        if (std::strcmp(field, name) == 0) return true;
    return false;
}

ApplicationState applicationState(const std::string& value) {
    if (value.empty()) return ApplicationState::Missing;
    if (value == portal::kApplicationNotYet) return ApplicationState::NotYet;
    if (value == portal::kApplicationRejected) return ApplicationState::Rejected;
    if (value == portal::kApplicationProcessed) return ApplicationState::Processed;
    return ApplicationState::Other;
}

std::string shown(const std::string& raw) {
    return trimmed(displaySafe(raw));
}

// Whether the root gives the field twice with different values, as two
// attributes (which no XML document has) or two child elements: such an
// answer says nothing for sure. (An attribute beside an element is read
// first, by rule.)
bool contradicts(const pugi::xml_node& root, const char* name) {
    const auto differs = [](std::string& first, const std::string& raw) {
        const std::string value = shown(raw);
        if (value.empty()) return false;
        if (first.empty()) first = value;
        return value != first;
    };
    std::string attribute, element;
    for (const pugi::xml_attribute& a : root.attributes())
        if (std::strcmp(a.name(), name) == 0 && differs(attribute, a.value())) return true;
    for (const pugi::xml_node& child : root.children(name)) {
        std::string value;
        if (plainText(child, value) && differs(element, value)) return true;
    }
    return false;
}

}  // namespace

std::string FilingState::value(const char* name) const {
    for (const StateField& f : fields)
        if (f.name == name) return f.value;
    return {};
}

StateAnswer readStateAnswer(const std::string& body) {
    StateAnswer answer;
    const std::string text = answerAsUtf8(body);
    pugi::xml_document doc;
    // Default options: a DOCTYPE is skipped, not processed, and only the
    // predefined entities and character references are expanded.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return answer;
    // pugixml takes a second root element, which no XML document has.
    size_t roots = 0;
    for (const pugi::xml_node& n : doc.children()) roots += n.type() == pugi::node_element;
    if (roots != 1) return answer;
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), portal::kErrorList) == 0) {
        const Answer list = readAnswer(body);
        answer.kind = StateAnswerKind::ErrorList;
        answer.findings = list.findings;
        return answer;
    }
    FilingState& state = answer.state;
    bool anyKnown = false;
    for (const char* name : portal::kStateFields)
        if (contradicts(root, name)) return answer;
    for (const char* name : portal::kStateFields) {
        const pugi::xml_attribute attribute = root.attribute(name);
        std::string value;
        bool given = false;
        if (attribute && !shown(attribute.value()).empty()) {
            value = attribute.value();
            given = true;
        } else if (const pugi::xml_node child = root.child(name)) {
            given = plainText(child, value);
        } else if (attribute) {
            given = true;  // given, though empty
        }
        if (!given) continue;
        anyKnown = true;
        state.fields.push_back({name, shown(value)});
    }
    if (!anyKnown) return answer;
    for (const pugi::xml_attribute& a : root.attributes())
        if (!isKnown(a.name()) && std::strncmp(a.name(), "xmlns", 5) != 0)
            state.fields.push_back({a.name(), shown(a.value())});
    for (const pugi::xml_node& child : root.children()) {
        std::string value;
        if (child.type() == pugi::node_element && !isKnown(child.name()) && plainText(child, value))
            state.fields.push_back({child.name(), shown(value)});
    }
    answer.kind = StateAnswerKind::State;
    state.application = applicationState(state.value(portal::kStateApplication));
    return answer;
}
