#include "cli/Output.h"

#include <cstdio>

#include <unistd.h>

namespace cli {

std::string jsonQuoted(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

void JsonLine::key(const std::string& k) {
    if (!body_.empty()) body_ += ",";
    body_ += jsonQuoted(k) + ":";
}

JsonLine& JsonLine::text(const std::string& k, const std::string& value) {
    key(k);
    body_ += jsonQuoted(value);
    return *this;
}

JsonLine& JsonLine::number(const std::string& k, long long value) {
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::flag(const std::string& k, bool value) {
    key(k);
    body_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::texts(const std::string& k, const std::vector<std::string>& values) {
    key(k);
    body_ += "[";
    for (size_t i = 0; i < values.size(); ++i) body_ += (i ? "," : "") + jsonQuoted(values[i]);
    body_ += "]";
    return *this;
}

void Output::line(const std::string& text) {
    if (json_) return;
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Output::object(const JsonLine& line) {
    if (!json_) return;
    std::fputs((line.str() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Output::failure(const std::string& kind, const std::string& text) {
    if (json_) {
        object(JsonLine().text("error", kind).text("message", text));
        return;
    }
    std::fputs(("tarnovel-cli: " + text + "\n").c_str(), stderr);
}

Progress::Progress(size_t total) : total_(total), on_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    clear();
}

void Progress::show(size_t index, const std::string& file) {
    if (!on_) return;
    std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", index + 1, total_, file.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear() {
    if (!on_ || !shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace cli
