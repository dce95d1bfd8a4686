/*
 * Builds JSON objects member by member and prints a run's results either as such objects or as
 * text for people. Output also remembers the worst verdict and counts outcomes as reports come in;
 * the exit code and the summary are read from that state, so they are right only after the last
 * file. Progress draws a temporary line on standard error. Output knows nothing of it, so the
 * caller clears it before printing.
 */
#include "cli/Output.h"

#include <cstdio>

#include <unistd.h>

#include "common/Utf8.h"

namespace cli {

int exitCodeOf(Verdict verdict) {
    switch (verdict) {
        case Verdict::Done:
            return 0;
        case Verdict::InputProblem:
            return 1;
        case Verdict::RefusedByPortal:
            return 2;
        case Verdict::Unknown:
            return 3;
    }
    // Reached only by a value outside the enumeration, which counts as unknown rather than as
    // success.
    return 3;
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Done:
            return "done";
        case Verdict::InputProblem:
            return "input-problem";
        case Verdict::RefusedByPortal:
            return "refused";
        case Verdict::Unknown:
            return "unknown";
    }
    return "unknown";
}

JsonLine& JsonLine::text(const std::string& key, const std::string& value) {
    object_[key] = value;
    return *this;
}

// The raw bytes are stored even when they are no UTF-8; str() replaces the bad ones later. The
// name with bytes 61 E1 then also gets a "_hex" member of "61e1", from which a script can restore
// it.
JsonLine& JsonLine::path(const std::string& key, const std::string& value) {
    std::u32string chars;
    object_[key] = value;
    if (!decodeUtf8(value, chars)) {
        static const char hex[] = "0123456789abcdef";
        std::string bytes;
        for (unsigned char c : value) bytes += {hex[c >> 4], hex[c & 15]};
        object_[key + "_hex"] = bytes;
    }
    return *this;
}

JsonLine& JsonLine::number(const std::string& key, long long value) {
    object_[key] = value;
    return *this;
}

JsonLine& JsonLine::flag(const std::string& key, bool value) {
    object_[key] = value;
    return *this;
}

JsonLine& JsonLine::texts(const std::string& key, const std::vector<std::string>& values) {
    object_[key] = values;
    return *this;
}

JsonLine& JsonLine::object(const std::string& key, const JsonLine& value) {
    object_[key] = value.object_;
    return *this;
}

// The explicit array makes an empty list come out as [] and not as null.
JsonLine& JsonLine::objects(const std::string& key, const std::vector<JsonLine>& values) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const JsonLine& v : values) list.push_back(v.object_);
    object_[key] = list;
    return *this;
}

// A key already present keeps its place but takes other's value, so the order of calls decides
// which one wins.
JsonLine& JsonLine::merge(const JsonLine& other) {
    for (const auto& [key, value] : other.object_.items()) object_[key] = value;
    return *this;
}

std::string JsonLine::str() const {
    // Bytes that are no UTF-8 become U+FFFD, so the line stays valid JSON
    // (path() has kept the exact bytes beside).
    return object_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Output::Output(std::string command, bool json, bool quiet)
    : command_(std::move(command)), json_(json), quiet_(quiet) {}

void Output::file(const FileReport& r) {
    worst_ = worse(worst_, r.verdict);
    ++files_;
    // The count before the increment is 0 just once per outcome, so order_ holds no duplicates:
    // signed, not-xml, signed gives the order signed, not-xml with counts 2 and 1.
    if (outcomes_[r.outcome]++ == 0) order_.push_back(r.outcome);
    // Quiet hides successes only; a file with any other verdict is still printed.
    if (quiet_ && r.verdict == Verdict::Done) return;
    if (json_) {
        JsonLine line;
        line.text("command", command_).path("file", r.file).text("outcome", r.outcome);
        line.text("verdict", verdictName(r.verdict)).number("exit", exitCodeOf(r.verdict));
        line.text("message", r.text).merge(r.details);
        std::fputs((line.str() + "\n").c_str(), stdout);
    } else {
        for (const std::string& b : r.before)
            std::fputs((r.file + ": " + b + "\n").c_str(), stdout);
        std::fputs((r.file + ": " + r.text + "\n").c_str(), stdout);
    }
    // Flushed per file, so that a script reading through a pipe gets each result at once.
    std::fflush(stdout);
}

// Raises the exit code but not the file count. The JSON form goes to standard output, where a
// script already reads the other objects.
void Output::failure(const std::string& kind, const std::string& text, Verdict verdict) {
    worst_ = worse(worst_, verdict);
    if (json_) {
        JsonLine line;
        line.text("command", command_).text("error", kind).text("verdict", verdictName(verdict));
        line.number("exit", exitCodeOf(verdict)).text("message", text);
        std::fputs((line.str() + "\n").c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    std::fputs(("tarnovel-cli: " + text + "\n").c_str(), stderr);
}

void Output::warning(const std::string& kind, const std::string& text, const JsonLine& details) {
    if (json_) {
        JsonLine line;
        // The message is added after the details, so a detail of the same name cannot replace it.
        line.text("command", command_).text("warning", kind).merge(details).text("message", text);
        std::fputs((line.str() + "\n").c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    std::fputs(("tarnovel-cli: " + text + "\n").c_str(), stderr);
}

void Output::note(const std::string& text) {
    if (json_ || quiet_) return;
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Output::listing(const std::string& text, const JsonLine& details) {
    if (quiet_) return;
    if (json_) {
        JsonLine line;
        line.text("command", command_).merge(details);
        std::fputs((line.str() + "\n").c_str(), stdout);
    } else {
        std::fputs((text + "\n").c_str(), stdout);
    }
    std::fflush(stdout);
}

void Output::summary() {
    // Goes to standard error with JSON too, which keeps standard output to one object per line.
    // Three files may give "souborů 3 – signed 2, not-xml 1".
    if (quiet_ || files_ < 2) return;
    std::string line = "tarnovel-cli: souborů " + std::to_string(files_) + " –";
    const char* separator = " ";
    for (const std::string& outcome : order_) {
        line += separator + outcome + " " + std::to_string(outcomes_[outcome]);
        separator = ", ";
    }
    std::fputs((line + "\n").c_str(), stderr);
}

Progress::Progress(size_t total) : total_(total), on_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    clear();
}

void Progress::show(size_t index, const std::string& file) {
    if (!on_) return;
    // Returns to the line's start and erases it, so a shorter name leaves no rest of a longer one.
    // No line end follows, or the next call could not overwrite it. index counts from 0: 2 of 10
    // shows as [3/10].
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", index + 1, total_, file.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    // Without a line on screen nothing is written, so repeated calls, the destructor's among them,
    // do no harm.
    if (!on_ || !shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace cli
