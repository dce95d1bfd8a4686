/*
 * Declares a temporary folder tied to an object's lifetime, and free functions that read, write
 * and look for files by path.
 */
#pragma once

#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    // A copy would remove the same folder when destroyed, while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& data);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
