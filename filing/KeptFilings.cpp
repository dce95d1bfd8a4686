#include "filing/KeptFilings.h"

#include <algorithm>
#include <optional>

#include <dirent.h>

#include "common/Files.h"
#include "common/ParentFolder.h"
#include "submit/Answer.h"
#include "submit/FallbackFolder.h"
#include "submit/Portal.h"
#include "submit/Receipt.h"

namespace {

std::optional<std::string> readAnswerFile(const std::string& path) {
    const CappedRead file = readFileUpTo(path, portal::kMaxAnswerBytes);
    if (file.status != CappedReadStatus::Ok) return std::nullopt;
    return std::string(file.data.begin(), file.data.end());
}

// What an answer kept earlier says of a filing: a receipt naming one, or a
// hand-over of a large filing.
std::optional<EarlierFilingFound> filingIn(const std::string& path) {
    const auto bytes = readAnswerFile(path);
    if (!bytes) return std::nullopt;
    if (const auto r = readReceiptUnchained(*bytes)) {
        if (!r->testFacility && !r->number.empty())
            return EarlierFilingFound{false,   r->number,
                                      r->date, r->password,
                                      path,    r->signatureValid && r->sealedByFacility};
        return std::nullopt;
    }
    // A large filing handed over for later processing is in the portal's
    // hands: sending it again would file it twice.
    const Answer a = readAnswer(*bytes);
    if (a.kind == AnswerKind::Offline)
        return EarlierFilingFound{true, a.offlineId, {}, a.offlinePassword, path, true};
    return std::nullopt;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

constexpr const char kReceiptKind[] = "-potvrzeni";
constexpr const char kHandOverKind[] = "-predani";

// Whether entry is an answer kept for the submission called name: name, kind,
// then ext or "-" id ext. An id holding a kind itself names the answer of
// another submission whose name starts the same (podani-potvrzeni-2.xml
// keeps podani-potvrzeni-2-potvrzeni.p7s, which is no filing of podani.xml).
bool keptUnder(const std::string& entry, const std::string& name, const std::string& kind,
               const std::string& ext) {
    const std::string start = name + kind;
    if (!startsWith(entry, start) || !endsWith(entry, ext) ||
        entry.size() < start.size() + ext.size())
        return false;
    if (entry.size() == start.size() + ext.size()) return true;
    if (entry[start.size()] != '-') return false;
    const std::string id = entry.substr(start.size(), entry.size() - start.size() - ext.size());
    return id.find(kReceiptKind) == std::string::npos &&
           id.find(kHandOverKind) == std::string::npos;
}

}  // namespace

std::vector<EarlierFilingFound> keptFilingsOf(const std::string& basePath,
                                              const std::string& confirmationPath, size_t most) {
    std::vector<EarlierFilingFound> found;
    if (most == 0) return found;
    // The latest answers first: under the confirmation's name, then under the
    // hand-over's (an older hand-over kept under its ID sorts before it).
    const std::string handOverPath = basePath + "-predani.xml";
    for (const std::string& latest : {confirmationPath, handOverPath}) {
        if (auto filing = filingIn(latest)) {
            found.push_back(std::move(*filing));
            if (found.size() == most) return found;
        }
    }
    const std::string prefix = folderPrefix(basePath);
    const std::string name = fileName(basePath);
    std::vector<std::string> kept;
    if (DIR* dir = opendir(parentFolder(basePath).c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string entry = e->d_name;
            if (keptUnder(entry, name, kReceiptKind, ".p7s") ||
                keptUnder(entry, name, kHandOverKind, ".xml"))
                kept.push_back(prefix + entry);
        }
        closedir(dir);
    }
    for (std::string& elsewhere : fallbackAnswersOf(basePath)) kept.push_back(std::move(elsewhere));
    // The same order every time, whatever the folder's.
    std::sort(kept.begin(), kept.end());
    for (const std::string& path : kept) {
        if (path == confirmationPath || path == handOverPath) continue;
        if (auto filing = filingIn(path)) found.push_back(std::move(*filing));
        if (found.size() == most) break;
    }
    return found;
}
