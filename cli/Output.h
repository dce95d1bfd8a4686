// What the command line prints: a Czech line per file for people, or one JSON
// object per line for scripts; run failures, a progress line and the batch's
// summary on standard error.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "filing/Verdict.h"

namespace cli {

// The exit code of a verdict: 0 done, 1 an input or usage problem, 2 refused
// by the portal, 3 no connection or an unknown outcome. A run ends with its
// worst.
int exitCodeOf(Verdict verdict);
// The verdict's name in JSON: "done", "input-problem", "refused", "unknown".
const char* verdictName(Verdict verdict);

// One JSON object, its members in the order added.
class JsonLine {
public:
    JsonLine& text(const std::string& key, const std::string& value);
    // A file name exactly as given: its bytes as a JSON string when they are
    // UTF-8; otherwise the string with U+FFFD for each stray byte, and beside
    // it key + "_hex" with every byte of the name in hexadecimal.
    JsonLine& path(const std::string& key, const std::string& value);
    JsonLine& number(const std::string& key, long long value);
    JsonLine& flag(const std::string& key, bool value);
    JsonLine& texts(const std::string& key, const std::vector<std::string>& values);
    JsonLine& object(const std::string& key, const JsonLine& value);
    JsonLine& objects(const std::string& key, const std::vector<JsonLine>& values);
    // Every member of other, after these.
    JsonLine& merge(const JsonLine& other);
    std::string str() const;

private:
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
};

// What became of one file.
struct FileReport {
    std::string file;     // as given
    std::string outcome;  // for scripts: "signed", "filed", "not-xml", ...
    Verdict verdict = Verdict::Done;
    std::string text;  // for people: after "file: "
    JsonLine details;  // further JSON members, after the common ones
    // Lines for people before the file's line (the portal's messages).
    std::vector<std::string> before;
};

class Output {
public:
    Output(std::string command, bool json, bool quiet = false);

    // A file's outcome: a line or a JSON object, counted for the summary.
    void file(const FileReport& report);
    // A failure of the whole run (a wrong password, a store that cannot be
    // opened, a usage error): standard error for people, a JSON object with
    // "error" for scripts.
    void failure(const std::string& kind, const std::string& text,
                 Verdict verdict = Verdict::InputProblem);
    // A warning about the whole run that changes nothing of it: standard
    // error for people, a JSON object with "warning" and details for scripts.
    void warning(const std::string& kind, const std::string& text, const JsonLine& details);
    // A line for people that belongs to no file (skipped with --json and --quiet).
    void note(const std::string& text);
    // An entry of a listing: text for people, or the JSON members after "command".
    void listing(const std::string& text, const JsonLine& details);
    // After a batch of more than one file: how many ended in each outcome,
    // on standard error (not with --quiet).
    void summary();
    // The worst verdict so far, as the exit code.
    int exitCode() const { return exitCodeOf(worst_); }

private:
    std::string command_;
    bool json_;
    bool quiet_;
    Verdict worst_ = Verdict::Done;
    size_t files_ = 0;
    std::map<std::string, size_t> outcomes_;
    std::vector<std::string> order_;  // outcomes in the order first seen
};

// "[3/10] podani.xml" on standard error while a batch runs, when it is a
// terminal; gone before any other output.
class Progress {
public:
    explicit Progress(size_t total);
    ~Progress();
    void show(size_t index, const std::string& file);
    void clear();

private:
    size_t total_;
    bool on_;
    bool shown_ = false;
};

}  // namespace cli
