/*
 * Checks the words of a COPY line, settles the target's full name and leaves the copying itself to
 * copyFile. Bad switches or a wrong number of names end the command before any file is looked at.
 * After that, each outcome adds a message and a count of files copied to the output.
 */
#include "children/copy_command.h"

#include <sys/stat.h>

#include "console/ascii.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"

namespace {

std::string fileNameOf(const std::string& path) {
    return path.substr(dosLastPartStart(path));
}

// Compares device and inode, so two spellings of a path, or links to one file, count as the same.
// A target that does not exist yet fails its stat and gives false.
bool sameHostFile(const Dos& dos, const std::string& a, const std::string& b) {
    std::string hostA, hostB;
    struct stat infoA, infoB;
    return hostPath(dos, a, hostA) && hostPath(dos, b, hostB) && stat(hostA.c_str(), &infoA) == 0 &&
           stat(hostB.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

std::string copyFailureText(int code, const std::string& source) {
    switch (code) {
        case dosFileNotFound:
            return "File not found - " + source;
        case dosPathNotFound:
            return "Path not found";
        case dosAccessDenied:
            return "Access denied";
        case dosDiskFull:
            return "Insufficient disk space";
        case dosDriveNotReady:
            return "Drive not ready";
        default:
            return "Copy failed: " + dosErrorText(code);
    }
}

}  // namespace

int copyCommand(Dos& dos, const std::vector<std::string>& words, std::string& output) {
    std::vector<std::string> names;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string word = upperAscii(words[i]);
        if (word == "/Y" || word == "/-Y" || word == "/B" || word == "/A" || word == "/V") continue;
        if (word[0] == '/') {
            output += "Invalid switch - " + words[i] + "\n";
            return dosInvalidFunction;
        }
        names.push_back(words[i]);
    }
    if (names.empty() || names.size() > 2) {
        output += names.empty() ? "Required parameter missing\n" : "Too many parameters\n";
        return dosInvalidFunction;
    }
    std::string source = names[0];
    std::string target = names.size() == 2 ? names[1] : ".";
    // A directory target takes the source's last name: A.RAW to . becomes .\A.RAW, while a target
    // ending in a colon gets no backslash.
    if (isDirectoryPath(dos, target)) {
        std::string joint = target.back() == '\\' || target.back() == ':' ? "" : "\\";
        target += joint + fileNameOf(source);
    }
    int code = sameHostFile(dos, source, target) ? dosAccessDenied : copyFile(dos, source, target);
    if (code == dosOk) {
        output += "        1 file(s) copied\n";
        return dosOk;
    }
    // Asked again because copyFile's own failure may carry the same code as a copy onto itself.
    output += sameHostFile(dos, source, target) ? "File cannot be copied onto itself\n"
                                                : copyFailureText(code, source) + "\n";
    output += "        0 file(s) copied\n";
    return code;
}
