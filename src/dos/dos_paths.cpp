// Path resolution: a DOS path walked component by component onto the host, by DOS names.

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/ascii.h"
#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"
#include "dos/name_watch.h"

int driveIndex(char letter) {
    char c = upperAscii(letter);
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

std::string rootHostPath(const Drive& drive) {
    return drive.hostRoot.empty() ? "/" : drive.hostRoot;
}

std::string joinHost(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string selfLink(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool isHostDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string canonicalHost(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string result = resolved;
    free(resolved);
    return result;
}

std::string withoutTrailingSlash(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

const dirent* nextEntry(DIR* listing, bool& failed) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (!entry && errno != 0) failed = true;
    return entry;
}

bool listNames(const std::string& hostDirectory, std::vector<DosName>& names) {
    DIR* directory = opendir(hostDirectory.c_str());
    if (!directory) return false;
    std::vector<std::string> hostNames;
    bool failed = false;
    while (const dirent* entry = nextEntry(directory, failed)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") hostNames.push_back(name);
    }
    closedir(directory);
    if (failed) return false;
    names = dosNamesFor(std::move(hostNames));
    return true;
}

namespace {

// The owner of a DOS name that is no alias: of the plain host names that read as it, the first
// in byte order (as dosNamesFor hands them out). One pass over the directory and no aliases
// made, which matters for the names looked up before they exist. False when the directory
// cannot be listed.
bool findPlainOwner(const std::string& hostDirectory, const struct stat* directoryInfo,
                    const std::string& dosName, bool& found, std::string& hostName) {
    if (watchedPlainOwner(hostDirectory, directoryInfo, dosName, found, hostName)) return true;
    DIR* directory = opendir(hostDirectory.c_str());
    if (!directory) return false;
    found = false;
    bool failed = false;
    while (const dirent* entry = nextEntry(directory, failed)) {
        const char* name = entry->d_name;
        size_t i = 0;
        while (i < dosName.size() && name[i] && upperAscii(name[i]) == dosName[i]) ++i;
        if (i != dosName.size() || name[i] || !isPlainDosName(name)) continue;
        if (!found || hostName > name) hostName = name;
        found = true;
    }
    closedir(directory);
    return !failed;
}

}  // namespace

// Finds the host entry of a DOS name in a host directory (of which the caller may know the
// status, just looked up). A directory that cannot be listed (search right only) is still
// crossed when the name is spelled as on the host.
bool findHostName(const std::string& hostDirectory, const struct stat* directoryInfo,
                  const std::string& dosName, std::string& hostName, struct stat* exact) {
    // A host entry spelled exactly as the DOS name owns it: upper case sorts before every
    // other spelling of it. Spares a listing for the names the program makes itself.
    struct stat info;
    if (lstat(joinHost(hostDirectory, dosName).c_str(), &info) == 0) {
        hostName = dosName;
        if (exact) *exact = info;
        return true;
    }
    if (dosName.find('~') == std::string::npos) {
        bool found = false;
        if (findPlainOwner(hostDirectory, directoryInfo, dosName, found, hostName)) return found;
    } else {
        std::vector<DosName> names;
        if (listNames(hostDirectory, names)) {
            for (const DosName& name : names)
                if (name.dos == dosName) {
                    hostName = name.host;
                    return true;
                }
            return false;
        }
    }
    for (const std::string& candidate : {dosName, lowerAscii(dosName)}) {
        if (lstat(joinHost(hostDirectory, candidate).c_str(), &info) == 0) {
            hostName = candidate;
            return true;
        }
    }
    return false;
}

std::vector<std::string> splitDos(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '\\' || c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

void rememberDirectory(Drive& drive, const std::string& directory, const std::string& hostPath) {
    drive.directory = directory;
    drive.directoryHostPath.clear();
    struct stat info;
    if (directory.empty() || stat(hostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    drive.directoryHostPath = hostPath;
    drive.directoryDevice = static_cast<uint64_t>(info.st_dev);
    drive.directoryInode = static_cast<uint64_t>(info.st_ino);
}

namespace {

// The host path of the drive's current directory when the one remembered is still that
// directory.
bool rememberedDirectory(const Drive& drive, std::string& hostPath, struct stat& info) {
    if (drive.directoryHostPath.empty()) return false;
    if (stat(drive.directoryHostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        static_cast<uint64_t>(info.st_dev) != drive.directoryDevice ||
        static_cast<uint64_t>(info.st_ino) != drive.directoryInode)
        return false;
    hostPath = drive.directoryHostPath;
    return true;
}

// Walks one directory component. Returns a DOS error code.
int enter(Resolved& r, const std::string& component) {
    if (component.empty() || component == ".") return dosOk;
    if (component == "..") {
        if (r.dosParts.empty()) return dosPathNotFound;
        r.dosParts.pop_back();
        r.directoryInfoKnown = false;
        const size_t name = hostLastPartStart(r.hostDirectory);
        r.hostDirectory = name <= 1 ? "/" : r.hostDirectory.substr(0, name - 1);
        return dosOk;
    }
    std::string dosName = upperAscii(truncatedDosName(component));
    std::string hostName;
    if (dosName.empty() ||
        !findHostName(r.hostDirectory, r.directoryInfoKnown ? &r.directoryInfo : nullptr, dosName,
                      hostName))
        return dosPathNotFound;
    std::string next = joinHost(r.hostDirectory, hostName);
    if (stat(next.c_str(), &r.directoryInfo) != 0 || !S_ISDIR(r.directoryInfo.st_mode))
        return dosPathNotFound;
    r.directoryInfoKnown = true;
    r.dosParts.push_back(dosName);
    r.hostDirectory = next;
    return dosOk;
}

}  // namespace

namespace {

// The drive a path names (or the current one) and the rest of the path behind it.
int takeDrive(const Dos& dos, const std::string& path, Resolved& r, std::string& rest) {
    rest = path;
    r.drive = dos.drive;
    if (path.size() >= 2 && path[1] == ':') {
        r.drive = driveIndex(path[0]);
        rest = path.substr(2);
    }
    if (r.drive < 0 || !dos.drives[r.drive].exists) return dosInvalidDrive;
    return dos.drives[r.drive].ready ? dosOk : dosDriveNotReady;
}

// Where the walk begins: the drive's current directory where it was last found, else the
// drive's root with the current directory's components still to walk.
int startWalk(const Drive& drive, bool absolute, Resolved& r,
              std::vector<std::string>& components) {
    r.dosParts.clear();
    bool remembered = false;
    if (!absolute && !drive.directory.empty()) {
        remembered = rememberedDirectory(drive, r.hostDirectory, r.directoryInfo);
        if (remembered)
            r.dosParts = splitDos(drive.directory);
        else
            components = splitDos(drive.directory);
    }
    // The current directory found where it was means the drive's root is there too.
    r.directoryInfoKnown = remembered;
    if (remembered) return dosOk;
    r.hostDirectory = withoutTrailingSlash(rootHostPath(drive));
    if (r.hostDirectory.empty()) r.hostDirectory = "/";
    if (stat(r.hostDirectory.c_str(), &r.directoryInfo) != 0 || !S_ISDIR(r.directoryInfo.st_mode))
        return dosDriveNotReady;
    r.directoryInfoKnown = true;
    return dosOk;
}

// The last component: the directory itself ("", ".", ".."), an existing entry or a new name.
int resolveLast(Resolved& r, const std::string& last) {
    if (last.empty() || last == "." || last == "..") {
        int code = enter(r, last);
        if (code != dosOk) return code;
        r.namesDirectory = true;
        r.exists = true;
        r.hostPath = r.hostDirectory;
        return dosOk;
    }
    std::string spelled = truncatedDosName(last);
    if (spelled.empty()) return dosPathNotFound;
    r.dosName = upperAscii(spelled);
    r.linkInfo.st_mode = 0;
    r.exists = findHostName(r.hostDirectory, r.directoryInfoKnown ? &r.directoryInfo : nullptr,
                            r.dosName, r.hostName, &r.linkInfo);
    r.linkInfoKnown = r.exists && r.linkInfo.st_mode != 0;
    if (!r.exists) r.hostName = spelled;
    r.hostPath = joinHost(r.hostDirectory, r.hostName);
    return dosOk;
}

// An absolute path that leads through the drive's current directory keeps only the names
// below it: the walk starts where that directory was found, as for a relative path, and does
// not list every directory above it again. given holds the empty name before the separator.
bool belowCurrentDirectory(const Drive& drive, std::vector<std::string>& given) {
    if (drive.directory.empty()) return false;
    const std::vector<std::string> current = splitDos(drive.directory);
    if (given.size() < current.size() + 2) return false;
    for (size_t i = 0; i < current.size(); ++i)
        if (upperAscii(truncatedDosName(given[i + 1])) != current[i]) return false;
    given.erase(given.begin(), given.begin() + 1 + static_cast<ptrdiff_t>(current.size()));
    return true;
}

}  // namespace

int resolve(const Dos& dos, const std::string& path, Resolved& r) {
    if (path.empty()) return dosPathNotFound;
    std::string rest;
    int code = takeDrive(dos, path, r, rest);
    if (code != dosOk) return code;
    const Drive& drive = dos.drives[r.drive];
    std::vector<std::string> given = splitDos(rest);
    const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/') &&
                          !belowCurrentDirectory(drive, given);
    std::vector<std::string> components;
    code = startWalk(drive, absolute, r, components);
    if (code != dosOk) return code;
    components.insert(components.end(), given.begin(), given.end());

    const std::string last = components.back();
    components.pop_back();
    for (const std::string& component : components)
        if ((code = enter(r, component)) != dosOk) return code;
    return resolveLast(r, last);
}

int resolveFile(const Dos& dos, const std::string& path, Resolved& r) {
    int code = resolve(dos, path, r);
    return code == dosInvalidDrive ? dosPathNotFound : code;
}

std::string joinDos(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "\\") + part;
    return text;
}

namespace {

// The program never changes its user, so it asks once; a forked copy, which may give up its
// rights (a test run unprivileged), asks again.
uid_t ownUser() {
    static bool known = false;
    static uid_t user = 0;
    static const int forkNoticed = pthread_atfork(nullptr, nullptr, [] { known = false; });
    (void)forkNoticed;
    if (!known) user = geteuid();
    known = true;
    return user;
}

}  // namespace

bool isWritable(const std::string& hostPath, const struct stat* known) {
    // A file of this user with the owner's write bit is writable as far as access() can tell
    // (a read-only mount fails the write itself): no need to ask again.
    if (known && known->st_uid == ownUser() && (known->st_mode & S_IWUSR)) return true;
    return access(hostPath.c_str(), W_OK) == 0;
}

bool hostPath(const Dos& dos, const std::string& path, std::string& result) {
    Resolved r;
    if (resolve(dos, path, r) != dosOk) return false;
    result = r.hostPath;
    return true;
}

bool hostPathAsMade(const Dos& dos, const std::string& path, std::string& result) {
    Resolved r;
    if (resolve(dos, path, r) != dosOk) return false;
    result = r.exists || r.namesDirectory ? r.hostPath : joinHost(r.hostDirectory, r.dosName);
    return true;
}

bool isDirectoryPath(const Dos& dos, const std::string& path) {
    Resolved r;
    return resolve(dos, path, r) == dosOk && r.exists && isHostDirectory(r.hostPath);
}

bool isValidDosPath(const std::string& path) {
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (driveIndex(rest[0]) < 0) return false;
        rest = rest.substr(2);
    }
    std::vector<std::string> parts = splitDos(rest);
    // A leading separator makes the path absolute; any other empty name is none.
    if (parts.size() > 1 && parts.front().empty()) parts.erase(parts.begin());
    const std::string last = parts.back();
    parts.pop_back();
    for (const std::string& part : parts)
        if (part != "." && part != ".." && truncatedDosName(part).empty()) return false;
    return !truncatedDosName(last).empty();
}
