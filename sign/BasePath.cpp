/*
 * Derives the output names from a submission's path by string work alone, with no disk access, all
 * from one shared cut.
 */
#include "sign/BasePath.h"

std::string basePath(const std::string& xmlPath) {
    const size_t sep = xmlPath.find_last_of('/');
    const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
    const size_t dot = xmlPath.rfind('.');
    // For "a.b/c", dot 1 lies before nameStart 4, so nothing is cut.
    if (dot == std::string::npos || dot <= nameStart) return xmlPath;
    return xmlPath.substr(0, dot);
}

std::string archivePath(const std::string& xmlPath) {
    return basePath(xmlPath) + ".zip";
}

std::string signaturePath(const std::string& xmlPath) {
    return basePath(xmlPath) + ".p7s";
}

std::string confirmationPath(const std::string& xmlPath) {
    return basePath(xmlPath) + "-potvrzeni.p7s";
}
