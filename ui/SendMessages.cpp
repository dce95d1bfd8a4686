/*
 * Turns results of the send step into Notice values without showing anything, so the handler
 * decides when boxes appear. The wording comes from the shared texts functions; shownInWindow is
 * passed along so that paths in them are converted for display.
 */
#include "ui/SendMessages.h"

#include "frontend/PortalOption.h"
#include "frontend/SendTexts.h"
#include "ui/SharedState.h"
#include "ui/Text.h"
#include "ui/WxText.h"

namespace {
Notice message(const std::string& text) {
    return {fromUtf8(text), "Message"};
}
}  // namespace

std::optional<Notice> preconditionNotice(const SharedState& state) {
    // All three flags must be exactly 1; nullopt means there is nothing to complain about and
    // sending may go on.
    if (state.certLoaded == 1 && state.xmlLoaded == 1 && state.xmlSigned == 1) return std::nullopt;
    return message(
        "Před odesláním je třeba načíst certifikát, podepisovaný soubor a soubor podepsat!");
}

Notice prepareRefusalNotice(const PrepareOutcome& outcome, const std::string& xmlPath) {
    return message(texts::prepareRefusal(outcome, xmlPath, shownInWindow));
}

std::optional<Notice> trustFileNotice(const endpoint::Target& target) {
    if (const auto problem = trustFileProblem(target)) return message(*problem);
    return std::nullopt;
}

Notice earlierFilingQuestion(const EarlierFilingFound& earlier) {
    return message(texts::earlierFilingQuestion(earlier, shownInWindow));
}

std::vector<Notice> sendingNotices(const SendOutcome& o, const SendPlan& plan) {
    std::vector<Notice> notices;
    // What the portal says in words comes first, each in a box of its own.
    const wxString gateway = u8(texts::kGatewayCaption);
    for (const Finding& f : o.findings)
        notices.push_back({fromUtf8(texts::findingMessage(f)), gateway});
    for (const std::string& text : o.gatewayMessages) notices.push_back({fromUtf8(text), gateway});
    // The outcome text is added unconditionally, so the list is never empty. Two findings, one
    // gateway message and a non-empty afterword make five boxes: 2 + 1 + 1 + 1.
    notices.push_back(
        message(texts::outcomeText(o, plan.request.limits.maxAnswerBytes, shownInWindow)));
    const std::string afterword = texts::outcomeAfterword(o, shownInWindow);
    // An empty afterword means there is nothing to add; without the test an empty box would pop
    // up.
    if (!afterword.empty()) notices.push_back(message(afterword));
    return notices;
}
