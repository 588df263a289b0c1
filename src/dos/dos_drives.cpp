// The drive map and the current drive and directories.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/ascii.h"
#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"

namespace {

int driveState(const Dos& dos, int index) {
    if (index < 0 || index >= 26 || !dos.drives[index].exists) return dosInvalidDrive;
    const Drive& drive = dos.drives[index];
    if (!drive.ready || !isHostDirectory(rootHostPath(drive))) return dosDriveNotReady;
    return dosOk;
}

bool isUnder(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Maps an absolute host path onto the drive whose root is its longest prefix, walking its
// components by their DOS names.
bool enterHostPath(Dos& dos, const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    int best = -1;
    size_t bestLength = 0;
    for (int index = 0; index < 26; ++index) {
        if (driveState(dos, index) != dosOk) continue;
        std::string root = rootHostPath(dos.drives[index]);
        if (isUnder(path, root) && (best < 0 || root.size() > bestLength)) {
            best = index;
            bestLength = root.size();
        }
    }
    if (best < 0) return false;
    std::string walked = rootHostPath(dos.drives[best]);
    std::string rest = bestLength == 1 ? path.substr(1) : path.substr(bestLength);
    std::vector<std::string> dosParts;
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        std::string component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        if (component == "." || component == "..") return false;
        std::vector<DosName> names;
        std::string dosName, owner;
        // The owner of its plain name needs no aliases made for the rest of the directory.
        const std::string plain = upperAscii(component);
        if (isPlainDosName(component) && findHostName(walked, nullptr, plain, owner, nullptr) &&
            owner == component) {
            dosName = plain;
        } else if (listNames(walked, names)) {
            for (const DosName& name : names)
                if (name.host == component) dosName = name.dos;
        } else {
            // Crossing a directory we may not list: only a plain 8.3 spelling can be named.
            const std::string truncated = upperAscii(truncatedDosName(component));
            if (component == truncated || component == lowerAscii(truncated)) dosName = truncated;
        }
        if (dosName.empty()) return false;
        dosParts.push_back(dosName);
        walked = joinHost(walked, component);
    }
    rememberDirectory(dos.drives[best], joinDos(dosParts), walked);
    dos.drive = best;
    return true;
}

// The current directory as the user reached it: the shell's PWD when it still names the same
// directory (it keeps the links the user went through), else the resolved one.
bool startHostDirectory(std::string& result) {
    char* here = getcwd(nullptr, 0);
    if (!here) return false;
    result = here;
    free(here);
    const char* shown = getenv("PWD");
    struct stat given, actual;
    if (shown && shown[0] == '/' && stat(shown, &given) == 0 &&
        stat(result.c_str(), &actual) == 0 && given.st_dev == actual.st_dev &&
        given.st_ino == actual.st_ino)
        result = shown;
    return true;
}

// The report goes to the terminal: no control byte of the entry may act on it, and a very
// long entry is cut to what a line can show.
std::string shownEntry(const std::string& entry) {
    constexpr size_t shownLength = 64;
    std::string shown = entry.substr(0, shownLength);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return entry.size() > shownLength ? shown + "..." : shown;
}

}  // namespace

bool parseDriveList(const std::string& list, std::vector<DriveMapping>& drives,
                    std::string& badEntry) {
    drives.clear();
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        int index = item.size() >= 3 && item[1] == '=' ? driveIndex(item[0]) : -1;
        if (index < 0 || item[2] != '/') {
            badEntry = item;
            return false;
        }
        drives.push_back({static_cast<char>('A' + index), item.substr(2)});
    }
    return true;
}

bool makeHostDrives(Dos& dos, std::string& problem) {
    dos = Dos{};
    dos.drives[0].exists = dos.drives[1].exists = true;
    mapDrive(dos, 'C', "/");
    if (const char* home = getenv("HOME"); home && isHostDirectory(home)) {
        std::string root = canonicalHost(home);
        if (root != "/") mapDrive(dos, 'D', root);
    }
    if (const char* extra = getenv("QUAVERLY_DRIVES")) {
        std::vector<DriveMapping> drives;
        std::string bad;
        if (!parseDriveList(extra, drives, bad)) {
            problem = "QUAVERLY_DRIVES entry \"" + shownEntry(bad) +
                      "\" is not a drive letter, \"=\" and an absolute directory";
            return false;
        }
        // A mapped directory that is not there acts as a drive without its medium.
        for (const DriveMapping& drive : drives) mapDrive(dos, drive.letter, drive.hostRoot);
    }
    return true;
}

bool makeHostDos(Dos& dos, std::string& problem) {
    if (!makeHostDrives(dos, problem)) return false;
    problem = "the current directory cannot be reached as a DOS drive";
    std::string current;
    if (!startHostDirectory(current) || !enterHostDirectory(dos, current)) return false;
    problem.clear();
    return true;
}

void mapDrive(Dos& dos, char letter, const std::string& hostRoot) {
    int index = driveIndex(letter);
    if (index < 0) return;
    std::string root = isHostDirectory(hostRoot) ? canonicalHost(hostRoot) : hostRoot;
    dos.drives[index] = Drive{};
    dos.drives[index].exists = dos.drives[index].ready = true;
    dos.drives[index].hostRoot = withoutTrailingSlash(root);
}

bool enterHostDirectory(Dos& dos, const std::string& hostDirectory) {
    if (!isHostDirectory(hostDirectory)) return false;
    // Named as the user reached it, through links, when a drive holds it so; else resolved.
    return enterHostPath(dos, withoutTrailingSlash(hostDirectory)) ||
           enterHostPath(dos, canonicalHost(hostDirectory));
}

char currentDrive(const Dos& dos) {
    return static_cast<char>('A' + dos.drive);
}

std::string currentDirectory(const Dos& dos) {
    return dos.drives[dos.drive].directory;
}

std::string currentPath(const Dos& dos) {
    return std::string(1, currentDrive(dos)) + ":\\" + currentDirectory(dos);
}

int selectDrive(Dos& dos, char letter) {
    // Like DOS, only the upper-case letter is taken as the drive number.
    int index = letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
    if (index >= 0 && dos.drives[index].exists) dos.drive = index;
    return 26;
}

int checkDrive(const Dos& dos, char letter) {
    int index = driveIndex(letter);
    return index >= 0 && dos.drives[index].exists ? 0 : -1;
}

int setCurrentDirectory(Dos& dos, const std::string& path) {
    Resolved r;
    int code = resolve(dos, path, r);
    if (code != dosOk) return code;
    if (!r.namesDirectory) {
        if (!r.exists || !isHostDirectory(r.hostPath)) return dosPathNotFound;
        r.dosParts.push_back(r.dosName);
    }
    // Without the right to search it, nothing in the directory could be used.
    if (access(r.hostPath.c_str(), X_OK) != 0) return dosAccessDenied;
    rememberDirectory(dos.drives[r.drive], joinDos(r.dosParts), r.hostPath);
    return dosOk;
}
