/*
 * Copies the portal's answer into what a command reports, leaving out members that have nothing to
 * say. Both functions only add to an object the caller owns and later hands to Output.
 */
#include "cli/AnswerReport.h"

#include "frontend/SendTexts.h"

namespace cli {

void addKeptReceipt(const SendOutcome& kept, JsonLine& j) {
    const Receipt& r = kept.receipt;
    if (!r.number.empty()) j.text("number", r.number);
    if (!r.date.empty()) j.text("date", r.date);
    // The trust flag goes out only beside a sealer's name; without one, a false would read as a
    // seal found untrusted.
    if (!r.sealedBy.empty()) {
        j.text("sealed_by", r.sealedBy);
        j.flag("chain_trusted", r.chainTrusted);
    }
    if (!kept.savedPath.empty() && kept.kept.ok) j.path("saved", kept.savedPath);
    if (kept.inFallbackFolder) j.path("not_beside", kept.besidePath);
    if (!kept.kept.asidePath.empty()) j.path("kept_aside", kept.kept.asidePath);
}

void addPortalSaid(const std::vector<Finding>& findings, const std::vector<std::string>& messages,
                   FileReport& report) {
    std::vector<std::string> said;
    std::vector<JsonLine> objects;
    // A finding goes to three places: its bare text to "messages", a captioned single line to the
    // lines for people, its separate fields to "findings". Two findings and one message thus give
    // three "messages", findings first, and two "findings".
    for (const Finding& f : findings) {
        said.push_back(f.text);
        report.before.push_back(std::string(texts::kGatewayCaption) + ": " +
                                texts::oneLine(texts::findingMessage(f)));
        objects.push_back(JsonLine()
                              .text("type", f.type)
                              .text("code", f.code)
                              .text("section", f.section)
                              .text("item", f.item)
                              .text("row", f.row)
                              .text("detail", f.detail)
                              .text("text", f.text));
    }
    for (const std::string& m : messages) {
        said.push_back(m);
        report.before.push_back(std::string(texts::kGatewayCaption) + ": " + m);
    }
    if (!said.empty()) report.details.texts("messages", said);
    if (!objects.empty()) report.details.objects("findings", objects);
}

}  // namespace cli
