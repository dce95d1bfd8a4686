/*
 * Sorts the portal's answer into a receipt, an error list or an offline acknowledgement. The
 * receipt is tried first, on the body as received; only then is the text converted to UTF-8 and
 * parsed as XML by its root element. An answer that fits none of these comes back with the kind a
 * fresh Answer has. The two functions at the end judge the findings gathered from an error list.
 */
#include "submit/Answer.h"

#include <cstring>

#include <pugixml.hpp>

#include "submit/AnswerEncoding.h"
#include "submit/Portal.h"

namespace {
bool named(const pugi::xml_node& n, const char* name) {
    return std::strcmp(n.name(), name) == 0;
}

// Every piece of character data in the element, plain or CDATA, in order.
std::string textOf(const pugi::xml_node& element) {
    std::string text;
    for (const pugi::xml_node& n : element.children())
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
    return text;
}

// The NUL test matters because strchr() also finds the terminator of types. An empty or longer
// type matches nothing.
bool oneOf(const std::string& type, const char* types) {
    return type.size() == 1 && type[0] != '\0' && std::strchr(types, type[0]) != nullptr;
}
}  // namespace

Answer readAnswer(const std::string& body, const std::string& receiptRoots) {
    Answer a;
    if (auto receipt = readReceipt(body, receiptRoots)) {
        a.kind = AnswerKind::Receipt;
        a.receipt = std::move(*receipt);
        return a;
    }
    // Read in the encoding the answer declares, as UTF-8.
    const std::string text = answerAsUtf8(body);
    pugi::xml_document doc;
    // Default options: a DOCTYPE is skipped, not processed, and only the
    // predefined entities and character references are expanded.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return a;
    const pugi::xml_node root = doc.document_element();
    if (named(root, portal::kErrorList)) {
        a.kind = AnswerKind::ErrorList;
        for (const pugi::xml_node& e : root.children(portal::kError)) {
            Finding f;
            // Kept raw for the comparison in oneOf(). A missing attribute reads as "", which is in
            // neither set, so the finding stops.
            f.type = e.attribute(portal::kErrorType).value();
            f.code = displaySafe(e.attribute(portal::kErrorCode).value());
            f.section = displaySafe(e.attribute(portal::kErrorSection).value());
            f.item = displaySafe(e.attribute(portal::kErrorItem).value());
            f.row = displaySafe(e.attribute(portal::kErrorRow).value());
            f.detail = displaySafe(e.attribute(portal::kErrorDetail).value());
            f.text = displaySafe(textOf(e.child(portal::kErrorText)));
            // An unknown type is taken as stopping: the filing is not assumed.
            f.stops =
                oneOf(f.type, portal::kStoppingTypes) || !oneOf(f.type, portal::kWarningTypes);
            a.findings.push_back(std::move(f));
        }
        return a;
    }
    if (named(root, portal::kOfflineRoot)) {
        const pugi::xml_node ack = root.child(portal::kOffline);
        // With no such child, pugixml's null node yields empty strings here. Both values are kept
        // exactly as sent, without displaySafe().
        a.offlineId = ack.attribute(portal::kOfflineId).value();
        a.offlinePassword = ack.attribute(portal::kOfflinePassword).value();
        // Without an id the kind stays as it was, even if a password was read.
        if (ack && !a.offlineId.empty()) a.kind = AnswerKind::Offline;
    }
    return a;
}

bool anyStops(const std::vector<Finding>& findings) {
    for (const Finding& f : findings)
        if (f.stops) return true;
    return false;
}

// Exactly one finding may be present: an empty list fails, as does the test mode code beside any
// other finding.
bool isCleanTestCheck(const std::vector<Finding>& findings) {
    return findings.size() == 1 && findings[0].code == portal::kTestModeCode && !findings[0].stops;
}
