// Names of the files written beside a submission: the submission's path
// without the extension of its file name, plus a suffix.
#pragma once

#include <string>

// podani.xml -> podani, podani.oprava.xml -> podani.oprava. A file name
// without an extension (or a hidden name such as ".xml") keeps the whole
// path; a "." in a folder name never counts.
std::string basePath(const std::string& xmlPath);

std::string archivePath(const std::string& xmlPath);       // base + ".zip"
std::string signaturePath(const std::string& xmlPath);     // base + ".p7s"
std::string confirmationPath(const std::string& xmlPath);  // base + "-potvrzeni.p7s"
