/*
 * Small file and path helpers over the DOS layer. Failures come back as codes or in a CopyResult,
 * except in changeDirectory, which ends the program through failFile.
 */
#include "util/helpers.h"

#include <array>

#include "dos/dos_cleanup.h"
#include "util/fail.h"

// Finds out whether a name is free by creating a file under it and deleting that file again, so a
// name that cannot be created is told apart from one that exists. Blanks around the name are
// ignored.
ProbeResult probeFile(Dos& dos, const std::string& name) {
    size_t first = name.find_first_not_of(' ');
    size_t last = name.find_last_not_of(' ');
    std::string trimmed = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    DosFile file;
    int cleanupId = -1;
    int code = createNewTemporary(dos, trimmed, file, cleanupId);
    if (code == dosOk) {
        // Only the file made here: another program may have put its own under the name since.
        // One that cannot be deleted is no absent name.
        code = deleteTestedFile(dos, trimmed, file);
        closeFile(file);
        unregisterTemporaryFile(cleanupId);
        // The create succeeded, so the name was free; a delete that finds the file gone or
        // replaced does not change that.
        return code == dosOk || code == dosFileNotFound || code == dosFileExists ? Absent
                                                                                 : OtherError;
    }
    if (code == dosFileExists) return Exists;
    if (code == dosPathNotFound) return PathNotFound;
    return OtherError;
}

void selectDriveOf(Dos& dos, const std::string& text) {
    if (!text.empty()) selectDrive(dos, text[0]);
}

void changeDirectory(Dos& dos, Terminal& terminal, const std::string& path) {
    selectDriveOf(dos, path);
    int code = setCurrentDirectory(dos, path);
    if (code != dosOk) failFile(terminal, "Cannot change to", path, code);
}

std::string fileNamePart(const std::string& path) {
    size_t slash = path.rfind('\\');
    // A path without '\' comes back whole, and one that ends in '\' gives "".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length is compared first, because the unsigned subtraction would wrap for a suffix
    // longer than the text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

CopyResult copyBytes(DosFile& from, int32_t position, int32_t length, DosFile& to) {
    // Memory use does not grow with the size of a sound.
    constexpr int32_t blockSize = 1024;
    CopyResult result;
    std::array<uint8_t, blockSize> buffer;
    // A length of 2500 goes in blocks of 1024, 1024 and 452. A short read only moves position by
    // what it got, and the next round goes on from there.
    while (position >= 0 && result.copied < length) {
        const int32_t left = length - result.copied;
        const int32_t wanted = left < blockSize ? left : blockSize;
        const int32_t got = readAt(from, position, buffer.data(), wanted);
        if (got < 0) {
            result.readCode = readError(from);
            result.readText = readErrorText(from);
        }
        // 0 is the end of from and leaves both codes at dosOk; the caller sees it by copied being
        // less than length.
        if (got <= 0) break;
        result.writeCode = append(to, buffer.data(), got);
        if (result.writeCode != dosOk) break;
        position += got;
        result.copied += got;
    }
    return result;
}
