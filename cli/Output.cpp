#include "cli/Output.h"

#include <cstdio>

#include <unistd.h>

namespace cli {

JsonLine& JsonLine::text(const std::string& key, const std::string& value) {
    object_[key] = value;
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

std::string JsonLine::str() const {
    return object_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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
