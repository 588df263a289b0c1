/*
 * Serves DOS drive, directory, search and file calls from the host's file system. A DOS path goes
 * through resolve, which picks the drive, walks the directories with enter and matches names with
 * findHostName; the services then act on the Resolved record it fills. Dos holds the current drive
 * and each drive's root and current directory, while DosFile holds one handle with its buffers,
 * known size and errors. Small reads are served from a read-ahead block and small writes are
 * gathered, so reading, sizing and closing flush first, and writing drops the block. A replacement
 * is written to a temporary file and takes the target's name only in commitReplacement; closing it
 * without that discards it.
 */
#include "platform/dos.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/cleanup.h"
#include "platform/dos_names.h"
#include "platform/name_watch.h"

namespace {

// Changes only the ASCII letters, whatever the locale, so the bytes of a UTF-8 name outside ASCII
// pass through as they are.
std::string lowerText(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Gives 0 for A up to 25 for Z and -1 for anything else. Callers must test for the -1 before they
// index dos.drives with the result.
int driveIndex(char letter) {
    char c = upperDosChar(letter);
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// mapDrive strips trailing slashes, so a drive mapped to "/" is stored with an empty root; this
// turns it back into a path the host accepts.
std::string rootHostPath(const Drive& drive) {
    return drive.hostRoot.empty() ? "/" : drive.hostRoot;
}

// The root is the one directory that already ends in a slash; without the special case its entries
// would read "//name", and the prefix comparisons elsewhere work on plain text.
std::string joinHost(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// stat follows links, so a link to a directory counts as one. Any failure, such as a missing path
// or a refused search right, reads as "not a directory".
bool isHostDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// realpath needs the path to exist; when it fails the path comes back unchanged, so callers always
// get something to work with. The buffer it allocates is freed here.
std::string canonicalHost(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string result = resolved;
    free(resolved);
    return result;
}

// The root "/" becomes an empty string here. Callers that need a usable path must put the slash
// back, as resolve and rootHostPath do.
std::string withoutTrailingSlash(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

// ENOENT may mean the file or a directory on the way to it, which errno does not tell. The caller
// chooses with missing: calls that had a directory at stake pass dosPathNotFound.
int errnoCode(int error, int missing = dosFileNotFound) {
    switch (error) {
        case ENOENT:
            return missing;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return dosPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return dosAccessDenied;
        case EEXIST:
        case ENOTEMPTY:
            return dosFileExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return dosDiskFull;
        case EMFILE:
        case ENFILE:
            return dosTooManyOpenFiles;
        case EXDEV:
            return dosNotSameDevice;
        default:
            return dosGeneralFailure;
    }
}

// The DOS codes are coarse (a directory read as a file and a refused right are both "access
// denied"); a report names the host's cause.
std::string hostErrorText(int error) {
    switch (error) {
        case EIO:
            return "input/output error";
        case EISDIR:
            return "is a directory";
        case ENOENT:
            return "no such file";
        case ENOTDIR:
            return "not a directory";
        case EROFS:
            return "read-only file system";
        case ENOSPC:
        case EDQUOT:
            return "disk full";
        case EFBIG:
            return "file too large";
        case ENXIO:
        case ENODEV:
            return "no such device";
        case ESTALE:
            return "stale file handle";
        case ETIMEDOUT:
            return "timed out";
        case EOVERFLOW:
            return "value too large";
        case EBUSY:
        case ETXTBSY:
            return "file in use";
        case EBADF:
            return "invalid handle";
        default:
            // Causes without a wording of their own take the DOS text of their mapped code:
            // EACCES, for instance, becomes dosAccessDenied and so "permission denied".
            return dosErrorText(errnoCode(error));
    }
}

// Every readAt that gives -1 says why through here.
int32_t failRead(DosFile& file, int code, const std::string& text) {
    file.lastError = code;
    file.lastErrorText = text;
    return -1;
}

// Takes errno as a value, so that a caller can save it before any clean-up that might overwrite
// it.
int32_t failHostRead(DosFile& file, int error) {
    return failRead(file, errnoCode(error), hostErrorText(error));
}

// The range is tested before the array is touched, so -1 from driveIndex may be passed in. The
// root is looked up again at each call, so a drive whose directory has gone since it was mapped
// reports "not ready".
int driveState(const Dos& dos, int index) {
    if (index < 0 || index >= 26 || !dos.drives[index].exists) return dosInvalidDrive;
    const Drive& drive = dos.drives[index];
    if (!drive.ready || !isHostDirectory(rootHostPath(drive))) return dosDriveNotReady;
    return dosOk;
}

// On failure names is left alone and errno is still the one opendir set, which findFirst relies
// on. The whole listing goes to dosNamesFor in one call, not entry by entry.
bool listNames(const std::string& hostDirectory, std::vector<DosName>& names) {
    DIR* directory = opendir(hostDirectory.c_str());
    if (!directory) return false;
    std::vector<std::string> hostNames;
    while (const dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") hostNames.push_back(name);
    }
    closedir(directory);
    names = dosNamesFor(std::move(hostNames));
    return true;
}

// The owner of a DOS name that is no alias: of the plain host names that read as it, the first
// in byte order (as dosNamesFor hands them out). One pass over the directory and no aliases
// made, which matters for the names looked up before they exist. False when the directory
// cannot be listed.
bool findPlainOwner(const std::string& hostDirectory, const struct stat* directoryInfo,
                    const std::string& dosName, bool& found, std::string& hostName) {
    // A true result from the watch already carries found and hostName, so the directory is not
    // read at all.
    if (watchedPlainOwner(hostDirectory, directoryInfo, dosName, found, hostName)) return true;
    DIR* directory = opendir(hostDirectory.c_str());
    if (!directory) return false;
    found = false;
    while (const dirent* entry = readdir(directory)) {
        const char* name = entry->d_name;
        // Only the host's side is put in upper case, so dosName must come in upper case already.
        // For README.TXT the entry "readme.txt" runs i to 10 and ends there too, so it matches;
        // "readme.txt2" still has a character left and is passed over.
        size_t i = 0;
        while (i < dosName.size() && name[i] && upperDosChar(name[i]) == dosName[i]) ++i;
        if (i != dosName.size() || name[i] || !isPlainDosName(name)) continue;
        // Keeps the smallest name in byte order whatever order readdir gives: of "readme.txt" and
        // "Readme.txt" the second wins, as capitals sort before small letters.
        if (!found || hostName > name) hostName = name;
        found = true;
    }
    closedir(directory);
    return true;
}

// Finds the host entry of a DOS name in a host directory (of which the caller may know the
// status, just looked up). A directory that cannot be listed (search right only) is still
// crossed when the name is spelled as on the host.
bool findHostName(const std::string& hostDirectory, const struct stat* directoryInfo,
                  const std::string& dosName, std::string& hostName, struct stat* exact = nullptr) {
    // A host entry spelled exactly as the DOS name owns it: upper case sorts before every
    // other spelling of it. Spares a listing for the names the program makes itself.
    struct stat info;
    // lstat looks at the entry itself, so a link whose target is gone still counts as present.
    // This is the only branch that fills exact; resolve tells by that whether it has a status to
    // reuse.
    if (lstat(joinHost(hostDirectory, dosName).c_str(), &info) == 0) {
        hostName = dosName;
        if (exact) *exact = info;
        return true;
    }
    // A name with a tilde may be an alias, which can only be matched against the names made for
    // the full listing. Other names take the cheaper single pass.
    if (dosName.find('~') == std::string::npos) {
        bool found = false;
        // False from findPlainOwner means the directory could not be read, not that the name is
        // absent; only then does control go on to the guesses below.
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
    // Reached only when the directory cannot be listed. Just the all-upper and all-lower spellings
    // are tried, so an entry spelled "Readme.txt" is not found this way.
    for (const std::string& candidate : {dosName, lowerText(dosName)}) {
        if (lstat(joinHost(hostDirectory, candidate).c_str(), &info) == 0) {
            hostName = candidate;
            return true;
        }
    }
    return false;
}

// Gives at least one part, even for empty text, which lets callers use back() freely. "\A\B" gives
// "", "A", "B", and "A\" gives "A", "": an empty first part marks an absolute path, an empty last
// one a path that names the directory itself.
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

// What resolve learned about a path. dosParts and hostDirectory move together: each DOS part
// stands for one host component below the drive's root. When namesDirectory is set, dosName and
// hostName stay empty and hostPath equals hostDirectory. Each status record may be read only while
// its Known flag is set.
struct Resolved {
    int drive = 0;
    std::vector<std::string> dosParts;  // directory of the last component, DOS names
    std::string hostDirectory;
    bool namesDirectory = false;  // the path ends in the directory itself (C:\, X\.., D:)
    bool exists = false;          // the last component exists on the host
    std::string dosName;          // the last component as DOS reads it
    std::string hostName;         // the last component: the host's entry, or as spelled
    std::string hostPath;         // full host path
    bool linkInfoKnown = false;   // linkInfo is the lstat of hostPath made while resolving
    struct stat linkInfo;
    bool directoryInfoKnown = false;  // directoryInfo is the stat of hostDirectory, just made
    struct stat directoryInfo;
};

// Stores the DOS directory with its host path, device and inode, so that later lookups can skip
// the walk. The host path is cleared first and set only after a successful stat; while it is
// empty, resolve walks the DOS names from the root again. The root itself is not remembered, as it
// needs no walk.
void rememberDirectory(Drive& drive, const std::string& directory, const std::string& hostPath) {
    drive.directory = directory;
    drive.directoryHostPath.clear();
    struct stat info;
    if (directory.empty() || stat(hostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    drive.directoryHostPath = hostPath;
    drive.directoryDevice = static_cast<uint64_t>(info.st_dev);
    drive.directoryInode = static_cast<uint64_t>(info.st_ino);
}

// The host path of the drive's current directory when the one remembered is still that
// directory.
bool rememberedDirectory(const Drive& drive, std::string& hostPath, struct stat& info) {
    // The path alone is not enough: the directory may have been renamed and another put in its
    // place. Only the same device and inode prove that it is still the one the user entered.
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
    // Empty parts come from a leading, doubled or trailing separator and stay where they are, as
    // "." does.
    if (component.empty() || component == ".") return dosOk;
    // Goes up by cutting text, not by asking the host, so a directory entered through a link is
    // left the way it was entered. "/srv/data" becomes "/srv", and "/srv", with its slash at 0,
    // becomes "/". With no DOS part left the walk stands at the drive's root and must not climb
    // above it.
    if (component == "..") {
        if (r.dosParts.empty()) return dosPathNotFound;
        r.dosParts.pop_back();
        // The status still describes the directory just left; kept, it would be handed to
        // findHostName for the wrong one.
        r.directoryInfoKnown = false;
        size_t slash = r.hostDirectory.rfind('/');
        r.hostDirectory = slash == 0 ? "/" : r.hostDirectory.substr(0, slash);
        return dosOk;
    }
    std::string dosName = upperDosText(truncatedDosName(component));
    std::string hostName;
    if (dosName.empty() ||
        !findHostName(r.hostDirectory, r.directoryInfoKnown ? &r.directoryInfo : nullptr, dosName,
                      hostName))
        return dosPathNotFound;
    std::string next = joinHost(r.hostDirectory, hostName);
    // directoryInfo had to serve findHostName as the parent's status before this call overwrites
    // it with the child's. stat follows links, so linked directories can be crossed.
    if (stat(next.c_str(), &r.directoryInfo) != 0 || !S_ISDIR(r.directoryInfo.st_mode))
        return dosPathNotFound;
    r.directoryInfoKnown = true;
    r.dosParts.push_back(dosName);
    r.hostDirectory = next;
    return dosOk;
}

// Resolves a DOS path; the last component may be new. Returns a DOS error code
// (dosInvalidDrive, dosDriveNotReady, dosPathNotFound).
int resolve(const Dos& dos, const std::string& path, Resolved& r) {
    // An empty path names nothing, while "C:" is valid: its rest is empty, splits into one empty
    // part and so ends in the current directory of C.
    if (path.empty()) return dosPathNotFound;
    std::string rest = path;
    r.drive = dos.drive;
    if (path.size() >= 2 && path[1] == ':') {
        r.drive = driveIndex(path[0]);
        rest = path.substr(2);
    }
    // Checked before the array is used, as driveIndex gives -1 for a bad letter.
    if (r.drive < 0 || !dos.drives[r.drive].exists) return dosInvalidDrive;
    const Drive& drive = dos.drives[r.drive];
    if (!drive.ready) return dosDriveNotReady;

    r.dosParts.clear();
    std::vector<std::string> components;
    bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    bool remembered = false;
    // A path without a leading separator starts at the drive's own current directory, also when
    // that drive is not the current one.
    if (!absolute && !drive.directory.empty()) {
        // Either the remembered host directory is taken over with its DOS parts, or the parts are
        // put in front of the given ones to be walked by name. With current directory WORK\NEW and
        // path "..\A.TXT", the second case gives the list WORK, NEW, .., A.TXT, which ends in
        // WORK.
        remembered = rememberedDirectory(drive, r.hostDirectory, r.directoryInfo);
        if (remembered)
            r.dosParts = splitDos(drive.directory);
        else
            components = splitDos(drive.directory);
    }
    // The current directory found where it was means the drive's root is there too.
    r.directoryInfoKnown = remembered;
    if (!remembered) {
        r.hostDirectory = withoutTrailingSlash(rootHostPath(drive));
        if (r.hostDirectory.empty()) r.hostDirectory = "/";
        // Also the test that the medium is there: a mapped root that does not exist, or is no
        // directory, fails here as "drive not ready" and not as "path not found".
        if (stat(r.hostDirectory.c_str(), &r.directoryInfo) != 0 ||
            !S_ISDIR(r.directoryInfo.st_mode))
            return dosDriveNotReady;
        r.directoryInfoKnown = true;
    }
    std::vector<std::string> given = splitDos(rest);
    components.insert(components.end(), given.begin(), given.end());

    // The last part is held back because it alone may be missing on the host; every part before it
    // must be an existing directory. The list cannot be empty, as splitDos gives at least one
    // part.
    std::string last = components.back();
    components.pop_back();
    for (const std::string& component : components) {
        int code = enter(r, component);
        if (code != dosOk) return code;
    }
    // A path such as "C:\", "X\" or "X\.." names the directory itself, so there is no entry to
    // look up and the directory reached is the result.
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
    r.dosName = upperDosText(spelled);
    // Zero marks "not filled": an entry read by lstat has its file type in st_mode, so the value
    // differs from zero once findHostName has stored one.
    r.linkInfo.st_mode = 0;
    r.exists = findHostName(r.hostDirectory, r.directoryInfoKnown ? &r.directoryInfo : nullptr,
                            r.dosName, r.hostName, &r.linkInfo);
    r.linkInfoKnown = r.exists && r.linkInfo.st_mode != 0;
    // A new file keeps the spelling it was given, so "Song.txt" is made on the host in that case,
    // though dosName holds it in upper case.
    if (!r.exists) r.hostName = spelled;
    r.hostPath = joinHost(r.hostDirectory, r.hostName);
    return dosOk;
}

// For services that name a file: DOS says "path not found" for a drive that is not there.
int resolveFile(const Dos& dos, const std::string& path, Resolved& r) {
    int code = resolve(dos, path, r);
    return code == dosInvalidDrive ? dosPathNotFound : code;
}

// The reverse of splitDos for a directory below the root: "A", "B" gives "A\B" without a leading
// separator. No parts give "", which splitDos would turn into one empty part, so resolve tests for
// an empty directory before splitting.
std::string joinDos(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "\\") + part;
    return text;
}

// access follows links and judges by the real user id.
bool isWritable(const std::string& hostPath) {
    return access(hostPath.c_str(), W_OK) == 0;
}

// Refuses what a program may not write over as a file: directories, devices, pipes and
// files this user may not change.
int checkWritableTarget(const Resolved& r) {
    // A name not there yet passes, since making it is the caller's job. A link whose target is
    // gone exists but fails stat, so it is refused.
    if (!r.exists) return dosOk;
    struct stat info;
    if (r.namesDirectory || stat(r.hostPath.c_str(), &info) != 0) return dosAccessDenied;
    if (!S_ISREG(info.st_mode) || !isWritable(r.hostPath)) return dosAccessDenied;
    return dosOk;
}

// A failed open keeps its cause in the handle for openErrorText.
int failOpen(DosFile& file, int code, const std::string& text) {
    file.lastError = code;
    file.lastErrorText = text;
    return code;
}

int failHostOpen(DosFile& file, int error) {
    return failOpen(file, errnoCode(error), hostErrorText(error));
}

int openHost(const std::string& hostPath, int flags, DosFile& file) {
    // On failure only the error fields of file change, for openErrorText; the rest of it is
    // replaced once the open has succeeded.
    int handle = -1;
    struct stat info;
    // The branch that makes a new file calls no fstat, so this zero becomes its known size.
    info.st_size = 0;
    // Both flags must be set. O_CREAT with O_TRUNC, as createFile uses, may open a file already
    // there and so takes the checked branch.
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        // A file this open made is an empty regular file: nothing to check.
        handle = open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
        if (handle < 0) return failHostOpen(file, errno);
    } else {
        // Non-blocking open, so that a pipe or device swapped in cannot hang the program; what
        // it opened is known only by the handle, as the name may change again meanwhile.
        handle = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
        if (handle < 0) return failHostOpen(file, errno);
        if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
            const bool directory = S_ISDIR(info.st_mode);
            close(handle);
            return failOpen(file, dosAccessDenied,
                            directory ? "is a directory" : "is not a regular file");
        }
        // Non-blocking mode was wanted for the open alone. The access mode and creation flags are
        // masked out because F_SETFL sets status flags only.
        fcntl(handle, F_SETFL, flags & ~(O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC));
    }
    file = DosFile{};
    file.handle = handle;
    file.knownSize = info.st_size;
    return dosOk;
}

// The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
// result is 0644, the mode an ordinary open with 0666 would give.
mode_t defaultFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void ignoreFileSizeSignal() {
    // Past a file-size limit the write fails with EFBIG instead of killing the program.
    static bool done = false;
    // The setting holds for the whole process, so once is enough.
    if (!done) signal(SIGXFSZ, SIG_IGN);
    done = true;
}

// The character after the prefix decides: "/srv/ab" begins with "/srv/a" but goes on with "b", so
// it is not under it, while "/srv/a" and "/srv/a/b" are. root must come without a trailing slash,
// except "/" itself.
bool isUnder(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

bool enterHostPath(Dos& dos, const std::string& path);

// The current directory as the user reached it: the shell's PWD when it still names the same
// directory (it keeps the links the user went through), else the resolved one.
bool startHostDirectory(std::string& result) {
    // With a null buffer getcwd allocates one of the needed size, which must be freed here.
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

}  // namespace

// Drives

bool parseDriveList(const std::string& list, std::vector<DriveMapping>& drives,
                    std::string& badEntry) {
    // Reads entries such as "E=/srv/x;F=/mnt". Empty entries are skipped, so doubled or trailing
    // semicolons do no harm. At a bad entry it stops, and drives then holds the ones before it;
    // callers must look at the result first.
    drives.clear();
    size_t start = 0;
    // The last entry has no semicolon: its end becomes the length, start becomes one more, and the
    // loop stops.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        // The length is tested first so that item[2] exists; the shortest valid entry is "E=/".
        int index = item.size() >= 3 && item[1] == '=' ? driveIndex(item[0]) : -1;
        if (index < 0 || item[2] != '/') {
            badEntry = item;
            return false;
        }
        drives.push_back({static_cast<char>('A' + index), item.substr(2)});
    }
    return true;
}

bool makeHostDos(Dos& dos, std::string& problem) {
    dos = Dos{};
    // Marked as existing and nothing more, unlike the drives below, which mapDrive also makes
    // ready.
    dos.drives[0].exists = dos.drives[1].exists = true;
    mapDrive(dos, 'C', "/");
    if (const char* home = getenv("HOME"); home && isHostDirectory(home)) {
        std::string root = canonicalHost(home);
        // A home of "/" would only repeat C, so D is then left out.
        if (root != "/") mapDrive(dos, 'D', root);
    }
    // Read after C and D are set, and mapDrive starts a drive afresh, so an entry for either
    // letter replaces it, and of two entries for one letter the last holds.
    if (const char* extra = getenv("QUAVERLY_DRIVES")) {
        std::vector<DriveMapping> drives;
        std::string bad;
        if (!parseDriveList(extra, drives, bad)) {
            problem = "QUAVERLY_DRIVES entry \"" + bad +
                      "\" is not a drive letter, \"=\" and an absolute directory";
            return false;
        }
        // A mapped directory that is not there acts as a drive without its medium.
        for (const DriveMapping& drive : drives) mapDrive(dos, drive.letter, drive.hostRoot);
    }
    // Set ahead of the last step, which needs the drives mapped, and cleared once it has
    // succeeded.
    problem = "the current directory cannot be reached as a DOS drive";
    std::string current;
    if (!startHostDirectory(current) || !enterHostDirectory(dos, current)) return false;
    problem.clear();
    return true;
}

void mapDrive(Dos& dos, char letter, const std::string& hostRoot) {
    // A letter outside A to Z is ignored. The root is stored without links when it exists, which
    // lets enterHostPath match resolved paths against it as text. Starting from a new Drive also
    // puts the drive back at its root.
    int index = driveIndex(letter);
    if (index < 0) return;
    std::string root = isHostDirectory(hostRoot) ? canonicalHost(hostRoot) : hostRoot;
    dos.drives[index] = Drive{};
    dos.drives[index].exists = dos.drives[index].ready = true;
    dos.drives[index].hostRoot = withoutTrailingSlash(root);
}

bool enterHostDirectory(Dos& dos, const std::string& hostDirectory) {
    // For "/" the first attempt gets an empty string and is refused; the second gets "/" from
    // canonicalHost and succeeds. The second also takes care of paths with "." or ".." in them,
    // which enterHostPath turns down.
    if (!isHostDirectory(hostDirectory)) return false;
    // Named as the user reached it, through links, when a drive holds it so; else resolved.
    return enterHostPath(dos, withoutTrailingSlash(hostDirectory)) ||
           enterHostPath(dos, canonicalHost(hostDirectory));
}

namespace {

// Maps an absolute host path onto the drive whose root is its longest prefix, walking its
// components by their DOS names.
bool enterHostPath(Dos& dos, const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    int best = -1;
    size_t bestLength = 0;
    // Drives without a reachable root are passed over. With C at "/" and D at "/srv/me", the path
    // "/srv/me/work" lies under both, and D wins with length 7 against 1. Of equal roots the first
    // letter is kept.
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
    // Length 1 can only be the root "/". In the other case the rest still begins with a slash, as
    // in "/work", and the empty component before it is skipped.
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
        std::string dosName;
        // The name is looked for by its host spelling, giving the DOS name, alias or plain, by
        // which resolve can find the directory again. An entry without a DOS name cannot be
        // entered.
        if (listNames(walked, names)) {
            for (const DosName& name : names)
                if (name.host == component) dosName = name.dos;
        } else {
            // Crossing a directory we may not list: only a plain 8.3 spelling can be named.
            std::string plain = upperDosText(truncatedDosName(component));
            if (component == plain || component == lowerText(plain)) dosName = plain;
        }
        if (dosName.empty()) return false;
        dosParts.push_back(dosName);
        walked = joinHost(walked, component);
    }
    // Nothing in dos changes before the whole path has been walked, so a failed attempt leaves the
    // current drive and directory alone.
    rememberDirectory(dos.drives[best], joinDos(dosParts), walked);
    dos.drive = best;
    return true;
}

}  // namespace

char currentDrive(const Dos& dos) {
    return static_cast<char>('A' + dos.drive);
}

std::string currentDirectory(const Dos& dos) {
    return dos.drives[dos.drive].directory;
}

// The stored directory has no leading separator, so the root reads "C:\" and a directory below it
// "C:\WORK".
std::string currentPath(const Dos& dos) {
    return std::string(1, currentDrive(dos)) + ":\\" + currentDirectory(dos);
}

int selectDrive(Dos& dos, char letter) {
    // Like DOS, only the upper-case letter is taken as the drive number.
    int index = letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
    // A letter without a drive changes nothing and the return value is 26 either way, so a caller
    // learns from currentDrive whether the change took place.
    if (index >= 0 && dos.drives[index].exists) dos.drive = index;
    return 26;
}

// Tells only whether the letter has a drive, not whether it is ready. Small letters are accepted
// here, unlike in selectDrive.
int checkDrive(const Dos& dos, char letter) {
    int index = driveIndex(letter);
    return index >= 0 && dos.drives[index].exists ? 0 : -1;
}

int setCurrentDirectory(Dos& dos, const std::string& path) {
    // Sets the directory of the drive the path names and leaves the current drive alone: "D:\X"
    // given on C changes only where D stands.
    Resolved r;
    int code = resolve(dos, path, r);
    if (code != dosOk) return code;
    // For a named last component dosParts still ends at its parent, so the name is added once it
    // is known to be a directory.
    if (!r.namesDirectory) {
        if (!r.exists || !isHostDirectory(r.hostPath)) return dosPathNotFound;
        r.dosParts.push_back(r.dosName);
    }
    // Without the right to search it, nothing in the directory could be used.
    if (access(r.hostPath.c_str(), X_OK) != 0) return dosAccessDenied;
    rememberDirectory(dos.drives[r.drive], joinDos(r.dosParts), r.hostPath);
    return dosOk;
}

// Directory search

int findFirst(Dos& dos, const std::string& pattern, uint8_t attributes, DosSearch& search,
              FoundEntry& entry) {
    search = DosSearch{};
    // The directory part keeps its separator or colon: "C:\*.TXT" searches "C:\", the root, and
    // "C:*.TXT" searches "C:", the current directory of C. It thus ends in an empty part or ".",
    // so resolve ends in the directory itself and hostDirectory is the one to list.
    size_t split = pattern.find_last_of("\\/");
    std::string directory, namePattern;
    if (split != std::string::npos) {
        directory = pattern.substr(0, split + 1);
        namePattern = pattern.substr(split + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        directory = pattern.substr(0, 2);
        namePattern = pattern.substr(2);
    } else {
        directory = ".";
        namePattern = pattern;
    }
    if (namePattern.empty()) namePattern = "*.*";
    Resolved r;
    int code = resolve(dos, directory, r);
    if (code != dosOk) return code;
    std::vector<DosName> names;
    // errno comes from the failed opendir; a missing directory is a path error here, not a missing
    // file.
    if (!listNames(r.hostDirectory, names)) return errnoCode(errno, dosPathNotFound);

    search.wantDirectories = (attributes & attrDirectory) != 0;
    // The root has no "." and ".." entries. Their host path is empty, which keeps entries and
    // hostPaths the same length and tells findNext that there is nothing to look up.
    if (search.wantDirectories && !r.dosParts.empty())
        for (const char* dots : {".", ".."})
            if (matchesPattern(dots, namePattern)) {
                search.entries.push_back(FoundEntry{dots, attrDirectory});
                search.hostPaths.emplace_back();
            }
    // The host gives names in no fixed order; sorting by DOS name makes the results repeatable.
    std::sort(names.begin(), names.end(),
              [](const DosName& a, const DosName& b) { return a.dos < b.dos; });
    for (const DosName& name : names) {
        if (name.hidden || !matchesPattern(name.dos, namePattern)) continue;
        // The attribute is only a placeholder; findNext fills it in when it reaches the entry.
        search.entries.push_back(FoundEntry{name.dos, 0});
        search.hostPaths.push_back(joinHost(r.hostDirectory, name.host));
    }
    return findNext(search, entry);
}

// Walks the names that findFirst collected and looks at each file only now, so one deleted since
// is skipped. Directories come out only when asked for, and devices, pipes and the like not at
// all. next moves on before any check, so a skipped entry is not met again.
int findNext(DosSearch& search, FoundEntry& entry) {
    while (search.next < search.entries.size()) {
        FoundEntry& found = search.entries[search.next];
        const std::string& host = search.hostPaths[search.next];
        ++search.next;
        if (!host.empty()) {
            struct stat info;
            if (stat(host.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                if (!search.wantDirectories) continue;
                found.attribute = attrDirectory;
            } else if (S_ISREG(info.st_mode)) {
                found.attribute = attrArchive | (isWritable(host) ? 0 : attrReadOnly);
            } else {
                continue;
            }
        }
        entry = found;
        return dosOk;
    }
    return dosNoMoreFiles;
}

// Files

int createNew(Dos& dos, const std::string& path, DosFile& file) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code != dosOk) return code;
    // A name that appears after this check makes the exclusive open fail with EEXIST, which
    // errnoCode turns into dosFileExists as well.
    if (r.exists)
        return r.namesDirectory || isHostDirectory(r.hostPath) ? dosAccessDenied : dosFileExists;
    return openHost(r.hostPath, O_RDWR | O_CREAT | O_EXCL, file);
}

int openFile(Dos& dos, const std::string& path, OpenMode mode, DosFile& file) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code != dosOk) return code;
    if (!r.exists) return dosFileNotFound;
    if (r.namesDirectory) return failOpen(file, dosAccessDenied, "is a directory");
    return openHost(r.hostPath, mode == OpenMode::Read ? O_RDONLY : O_RDWR, file);
}

int createFile(Dos& dos, const std::string& path, DosFile& file) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    // Must come before the open below, which would already have emptied the file by the time a
    // refusal was known.
    if (code == dosOk) code = checkWritableTarget(r);
    if (code != dosOk) return code;
    // A name not there yet is made afresh; one that came in between is opened as before.
    if (!r.exists &&
        (code = openHost(r.hostPath, O_RDWR | O_CREAT | O_EXCL, file)) != dosFileExists)
        return code;
    return openHost(r.hostPath, O_RDWR | O_CREAT | O_TRUNC, file);
}

int createReplacement(Dos& dos, const std::string& path, DosFile& file) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    // rename asks only for rights on the directory, so without this check a write-protected file
    // would be replaced.
    if (code == dosOk) code = checkWritableTarget(r);
    if (code != dosOk) return code;
    // A link is kept: the file it points to is the one replaced.
    std::string target = r.exists ? canonicalHost(r.hostPath) : r.hostPath;
    mode_t mode = defaultFileMode();
    struct stat info;
    if (r.exists && stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;

    // The temporary file goes beside its target, because rename cannot cross file systems. For
    // "/A.TXT" the directory part is empty and stands for the root.
    std::string directory = target.substr(0, target.rfind('/'));
    std::string pattern = joinHost(directory.empty() ? "/" : directory, ".quaverly-XXXXXX");
    // mkostemp writes the chosen name over the X's, so it needs a buffer of its own that ends in a
    // null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int handle = mkostemp(name.data(), O_CLOEXEC);
    if (handle < 0) return errnoCode(errno, dosPathNotFound);
    // mkostemp gives the owner alone access, so the old file's mode, or the default for a new one,
    // has to be set by hand.
    fchmod(handle, mode);
    file = DosFile{};
    file.handle = handle;
    file.temporaryHostPath = name.data();
    file.targetHostPath = target;
    file.knownSize = 0;
    // Every end of a replacement, commitReplacement or discardReplacement, takes this registration
    // back.
    file.cleanupId = registerTemporary(file.temporaryHostPath);
    return dosOk;
}

namespace {

// Requests of this size or more bypass the buffers and go between the file and the caller's memory
// directly.
constexpr int32_t readAheadSize = 64 * 1024;
constexpr size_t gatherSize = 64 * 1024;

// Writes count bytes at position straight to the file; a DOS error code.
int writeThrough(DosFile& file, int64_t position, const uint8_t* bytes, size_t count) {
    ignoreFileSizeSignal();
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. A signal
    // before any byte was written means trying again; a result of zero is reported as a full disk,
    // since repeating it might never end.
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(file.handle, bytes + done, count - done,
                           static_cast<off_t>(position + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoCode(errno);
        if (n == 0) return dosDiskFull;
        done += static_cast<size_t>(n);
    }
    return dosOk;
}

// The end flag must go with the bytes: an empty block with the flag still set would answer a read
// at its start with 0 bytes, as if the file ended there.
void dropReadAhead(DosFile& file) {
    file.readAhead.clear();
    file.readAheadAtEnd = false;
}

// Writes the gathered bytes out. A failure stays with the handle: the bytes are lost, so
// every later write and the close report it too.
int flushGathered(DosFile& file) {
    // Has to run before anything that looks at the file through the host: reading, asking the
    // size, closing. After a failure the size is unknown, so knownSize becomes -1 and append can
    // no longer take it from there.
    if (file.writeError != dosOk) return file.writeError;
    if (file.gathered.empty()) return dosOk;
    int code = writeThrough(file, file.gatheredStart, file.gathered.data(), file.gathered.size());
    file.gathered.clear();
    if (code != dosOk) {
        file.writeError = code;
        file.knownSize = -1;
    }
    return code;
}

}  // namespace

int commitReplacement(DosFile& file) {
    // The order matters: the bytes are written and forced to disk before the name changes, so the
    // target is either the old file or the complete new one. Any failure skips the rename and
    // removes the temporary file. The handle is closed and reset in both cases, so the caller
    // cannot retry with it.
    if (!file.isOpen() || file.temporaryHostPath.empty()) return dosAccessDenied;
    int code = flushGathered(file);
    if (code == dosOk && fsync(file.handle) != 0) code = errnoCode(errno);
    // close stands first in the condition so that it runs even after an earlier error, whose code
    // is then kept.
    if (close(file.handle) != 0 && code == dosOk) code = errnoCode(errno);
    file.handle = -1;
    if (code == dosOk && rename(file.temporaryHostPath.c_str(), file.targetHostPath.c_str()) != 0)
        code = errnoCode(errno, dosPathNotFound);
    if (code != dosOk) unlink(file.temporaryHostPath.c_str());
    unregisterCleanup(file.cleanupId);
    file = DosFile{};
    return code;
}

void discardReplacement(DosFile& file) {
    // Gathered bytes are dropped unwritten, as the file is removed anyway.
    if (file.isOpen()) close(file.handle);
    if (!file.temporaryHostPath.empty()) unlink(file.temporaryHostPath.c_str());
    unregisterCleanup(file.cleanupId);
    file = DosFile{};
}

int32_t readAt(DosFile& file, int64_t position, void* buffer, int32_t count) {
    // Returns the bytes read, fewer than count only at the end of the file, or -1 with the cause
    // stored in file.
    if (!file.isOpen()) return failRead(file, dosInvalidHandle, dosErrorText(dosInvalidHandle));
    // The upper limit keeps the end of a block that starts at position within 64 bits.
    if (position < 0 || count < 0 || position > INT64_MAX - readAheadSize)
        return failRead(file, dosInvalidFunction, dosErrorText(dosInvalidFunction));
    // Without this the read would miss bytes that writeAt still holds back.
    if (int code = flushGathered(file); code != dosOk)
        return failRead(file, code, dosErrorText(code));
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t start = file.readAheadStart;
    const int64_t end = start + static_cast<int64_t>(file.readAhead.size());
    // The block serves a request that lies wholly within it, or one that runs past it when the
    // file is known to end there. If a block of a 100-byte file was read to its end, a read at 95
    // for 10 gets 5 bytes and one at 100 gets 0, both without asking the host.
    bool inside = position >= start && position <= end &&
                  (position + static_cast<int64_t>(count) <= end || file.readAheadAtEnd);
    if (!inside && count < readAheadSize) {
        // One block from here on serves this read and the ones that follow it.
        // Read on only as far as this request needs: a file shorter than the block costs
        // one read.
        file.readAhead.resize(readAheadSize);
        bool atEnd = false;
        int32_t got = 0;
        // count is below the block size, so room is left in the block and a zero from pread does
        // mean the end of the file. The second condition lets a request for 0 bytes load a block
        // too.
        while (got < count || got == 0) {
            ssize_t n =
                pread(file.handle, file.readAhead.data() + got,
                      static_cast<size_t>(readAheadSize - got), static_cast<off_t>(position + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // Saved before the clean-up, which might change errno. The block was already
                // enlarged for this read, so it must be emptied, or later reads would be served
                // bytes that never came from the file.
                const int error = errno;
                dropReadAhead(file);
                return failHostRead(file, error);
            }
            if (n == 0) {
                atEnd = true;
                break;
            }
            got += static_cast<int32_t>(n);
        }
        file.readAhead.resize(static_cast<size_t>(got));
        file.readAheadStart = position;
        file.readAheadAtEnd = atEnd;
        inside = true;
    }
    if (inside) {
        const int64_t available =
            file.readAheadStart + static_cast<int64_t>(file.readAhead.size()) - position;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, available));
        std::copy_n(file.readAhead.data() + (position - file.readAheadStart), n, out);
        return n;
    }
    // Large requests fill the caller's memory directly and leave the block as it is; it stays
    // valid because writeAt drops it.
    int32_t done = 0;
    while (done < count) {
        ssize_t n = pread(file.handle, out + done, static_cast<size_t>(count - done),
                          static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failHostRead(file, errno);
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

// A successful read does not clear the code, so it has a meaning only right after readAt gave -1.
int readError(const DosFile& file) {
    return file.lastError;
}

std::string readErrorText(const DosFile& file) {
    return file.lastErrorText.empty() ? dosErrorText(file.lastError) : file.lastErrorText;
}

std::string openErrorText(const DosFile& file, int code) {
    // Some failures, such as a path that does not resolve, return a code without touching file.
    // The stored text is used only when it goes with the same code.
    return file.lastError == code && !file.lastErrorText.empty() ? file.lastErrorText
                                                                 : dosErrorText(code);
}

int writeAt(DosFile& file, int64_t position, const void* buffer, int32_t count) {
    if (!file.isOpen() || position < 0 || count < 0) return dosAccessDenied;
    if (position > INT64_MAX - count) return dosDiskFull;
    if (file.writeError != dosOk) return file.writeError;
    // The block may hold the old content of the bytes about to be written.
    dropReadAhead(file);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const auto size = static_cast<size_t>(count);
    // Only a write that starts exactly where the gathered bytes end can join them. With 24 bytes
    // gathered from 1000, a write at 1024 joins; one at 1000 or 1030 has them flushed first.
    const bool follows =
        !file.gathered.empty() &&
        position == file.gatheredStart + static_cast<int64_t>(file.gathered.size());
    // Flushing also when the sum would pass the limit keeps the buffer within its reserved size:
    // 65000 bytes held and 1000 new ones make 66000, over 65536.
    if (!follows || file.gathered.size() + size > gatherSize) {
        int code = flushGathered(file);
        if (code != dosOk) return code;
    }
    int code = dosOk;
    // A write this large never finds gathered bytes here, as the sum was over the limit and they
    // were flushed, so the order of writes is kept.
    if (size >= gatherSize) {
        code = writeThrough(file, position, bytes, size);
    } else {
        if (file.gathered.empty()) {
            file.gathered.reserve(gatherSize);
            file.gatheredStart = position;
        }
        file.gathered.insert(file.gathered.end(), bytes, bytes + size);
    }
    if (code != dosOk) {
        // Part of the bytes may have reached the file, so its size has to be asked for again.
        file.knownSize = -1;
        return code;
    }
    // The size counts gathered bytes too, before they reach the host, which lets append place the
    // next write without a system call.
    if (file.knownSize >= 0 && position + count > file.knownSize) file.knownSize = position + count;
    return dosOk;
}

int append(DosFile& file, const void* buffer, int32_t count) {
    // Only an unknown size costs a call to fileSize, which also flushes. An earlier write error
    // then shows up as -1 and is reported in place of the general refusal.
    int64_t size = file.isOpen() && file.knownSize >= 0 ? file.knownSize : fileSize(file);
    if (size < 0) return file.writeError != dosOk ? file.writeError : dosAccessDenied;
    return writeAt(file, size, buffer, count);
}

int64_t fileSize(DosFile& file) {
    struct stat info;
    // fstat sees only what has reached the host, so the gathered bytes must go out first. The
    // result refreshes knownSize.
    if (!file.isOpen() || flushGathered(file) != dosOk || fstat(file.handle, &info) != 0) return -1;
    file.knownSize = info.st_size;
    return info.st_size;
}

int closeFile(DosFile& file) {
    if (!file.temporaryHostPath.empty()) {
        // Never committed: the target keeps its old content.
        discardReplacement(file);
        return dosOk;
    }
    // Closing a handle that is not open succeeds, so callers may close again without checking.
    if (!file.isOpen()) return dosOk;
    // The last chance to report lost bytes: an earlier write error comes back from here, and the
    // handle is closed all the same.
    int code = flushGathered(file);
    if (close(file.handle) != 0 && code == dosOk) code = errnoCode(errno);
    file = DosFile{};
    return code;
}

int deleteFile(Dos& dos, const std::string& path) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code != dosOk) return code;
    if (!r.exists) return dosFileNotFound;
    // The status must be that of the entry itself, not of what a link points to: a link to a
    // directory is then no directory and can be removed. The one from resolve is reused when there
    // is one.
    struct stat info = r.linkInfo;
    if (r.namesDirectory || (!r.linkInfoKnown && lstat(r.hostPath.c_str(), &info) != 0) ||
        S_ISDIR(info.st_mode))
        return dosAccessDenied;
    // A write-protected file is refused, as DOS refuses a read-only one.
    if (S_ISREG(info.st_mode) && !isWritable(r.hostPath)) return dosAccessDenied;
    return unlink(r.hostPath.c_str()) == 0 ? dosOk : errnoCode(errno);
}

int renameFile(Dos& dos, const std::string& from, const std::string& to) {
    Resolved source, target;
    int code = resolveFile(dos, from, source);
    if (code != dosOk) return code;
    if (!source.exists) return dosFileNotFound;
    if (source.namesDirectory) return dosAccessDenied;
    code = resolveFile(dos, to, target);
    if (code != dosOk) return code;
    // Names are compared as DOS reads them, so a change of case alone, "a.txt" to "A.TXT", finds
    // the file itself as the target and is refused.
    if (target.exists) return dosAccessDenied;
    // DOS drives are compared, not host file systems, so a rename from C to D is refused even when
    // both lie on the same disk.
    if (source.drive != target.drive) return dosNotSameDevice;
    if (rename(source.hostPath.c_str(), target.hostPath.c_str()) != 0) return errnoCode(errno);
    return dosOk;
}

int copyFile(Dos& dos, const std::string& from, const std::string& to) {
    DosFile source, target;
    int code = openFile(dos, from, OpenMode::Read, source);
    if (code != dosOk) return code;
    // The target is built as a replacement, so a copy that fails halfway leaves the old file
    // untouched. Copying a file onto itself works too, as the open source keeps its old content
    // until the rename.
    code = createReplacement(dos, to, target);
    if (code != dosOk) {
        closeFile(source);
        return code;
    }
    // As large as both buffers' limits, so full blocks pass straight through readAt and writeAt.
    // Being static it spares the stack but is shared, so two copies must not run at once.
    static char buffer[65536];
    for (int64_t position = 0;;) {
        int32_t n = readAt(source, position, buffer, sizeof buffer);
        if (n < 0) code = dosGeneralFailure;
        if (n <= 0) break;
        code = writeAt(target, position, buffer, n);
        if (code != dosOk) break;
        position += n;
    }
    closeFile(source);
    if (code != dosOk) {
        discardReplacement(target);
        return code;
    }
    return commitReplacement(target);
}

bool hostPath(const Dos& dos, const std::string& path, std::string& result) {
    Resolved r;
    if (resolve(dos, path, r) != dosOk) return false;
    // Set only on success; for a name that does not exist yet it holds the spelling as given.
    result = r.hostPath;
    return true;
}

bool hostPathAsMade(const Dos& dos, const std::string& path, std::string& result) {
    Resolved r;
    if (resolve(dos, path, r) != dosOk) return false;
    // A new name comes out as DOS reads it, "SONG.TXT" for "Song.txt", where hostPath would keep
    // the given spelling.
    result = r.exists || r.namesDirectory ? r.hostPath : joinHost(r.hostDirectory, r.dosName);
    return true;
}

bool isDirectoryPath(const Dos& dos, const std::string& path) {
    Resolved r;
    return resolve(dos, path, r) == dosOk && r.exists && isHostDirectory(r.hostPath);
}

bool isValidDosPath(const std::string& path) {
    // Judges the form only and looks at no drive or file. "C:\A\B.TXT" splits into "", A and
    // B.TXT, and the first is dropped. A single part is never dropped, so back() below always has
    // one to take. Only the directory parts may be "." or ".." without a further test.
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

std::string dosErrorText(int code) {
    switch (code) {
        case dosOk:
            return "no error";
        case dosInvalidFunction:
            return "invalid function";
        case dosFileNotFound:
            return "file not found";
        case dosPathNotFound:
            return "path not found";
        case dosTooManyOpenFiles:
            return "too many open files";
        case dosAccessDenied:
            return "permission denied";
        case dosInvalidHandle:
            return "invalid handle";
        case dosInvalidDrive:
            return "invalid drive";
        case dosNotSameDevice:
            return "not the same drive";
        case dosNoMoreFiles:
            return "no more files";
        case dosDriveNotReady:
            return "drive not ready";
        case dosGeneralFailure:
            return "general failure";
        case dosDiskFull:
            return "disk full";
        case dosFileExists:
            return "file exists";
        default:
            // A code without a text still shows its number, so a report can be traced.
            return "error " + std::to_string(code);
    }
}
