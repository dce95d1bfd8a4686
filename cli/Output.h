// What the command line prints: a Czech line per file for people, or one
// JSON object per line for scripts; a progress line on standard error.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {

// Exit codes, worst last: a run ends with the worst of its files.
enum Exit : int {
    kDone = 0,        // everything done
    kInputError = 1,  // usage or input error: a missing file, a wrong password or PIN
    kRefused = 2,     // the portal refused at least one submission
    kUnknown = 3,     // a connection failure or an unknown outcome
};
inline int worse(int a, int b) {
    return a > b ? a : b;
}

// One JSON object, its members in the order added; values are UTF-8 text,
// numbers or booleans.
class JsonLine {
public:
    JsonLine& text(const std::string& key, const std::string& value);
    JsonLine& number(const std::string& key, long long value);
    JsonLine& flag(const std::string& key, bool value);
    JsonLine& texts(const std::string& key, const std::vector<std::string>& values);
    // On one line; bytes that are no UTF-8 (a file name may have them)
    // become U+FFFD, so the line stays valid JSON.
    std::string str() const;

private:
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
};

class Output {
public:
    explicit Output(bool json) : json_(json) {}
    bool json() const { return json_; }
    // A line for people (skipped with --json).
    void line(const std::string& text);
    // A JSON object (skipped without --json).
    void object(const JsonLine& line);
    // A message about the run itself (a wrong password, a store that cannot be
    // opened): standard error for people, a JSON object with "error" for scripts.
    void failure(const std::string& kind, const std::string& text);

private:
    bool json_;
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
