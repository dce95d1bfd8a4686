/*
 * Builds the boxes for a status query in the same order as for a sending: findings, gateway
 * messages, then the conclusion.
 */
#include "ui/StatusMessages.h"

#include "frontend/SendTexts.h"
#include "frontend/StatusTexts.h"
#include "ui/Text.h"
#include "ui/WxText.h"

std::vector<Notice> statusNotices(const StatusOutcome& o, const std::string& xmlPath) {
    std::vector<Notice> notices;
    const wxString gateway = u8(texts::kGatewayCaption);
    for (const Finding& f : o.findings)
        notices.push_back({fromUtf8(texts::findingMessage(f)), gateway});
    for (const std::string& text : o.gatewayMessages) notices.push_back({fromUtf8(text), gateway});
    // Added whatever the outcome, so the user gets an answer even when the portal returned no
    // findings or messages.
    notices.push_back({fromUtf8(texts::statusText(o, xmlPath, shownInWindow)), "Message"});
    return notices;
}
