#include "dos/host_arguments.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/ascii.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"

namespace {

// Splits "dir/name" (trailing slashes dropped); a bare name lies in ".".
void splitHost(std::string path, std::string& directory, std::string& name) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

std::string joinDosPath(const std::string& directory, const std::string& name) {
    return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

// The directory last listed and found without links, while it stays as it was.
struct LinkFree {
    std::string path;
    DirectoryStamp stamp;
};
LinkFree linkFree;

// Whether the directory holds a symbolic link (or an entry of unknown type). True too when it
// cannot be listed: then no file in it has a listed name. directory: its status, just made.
bool holdsLinks(const std::string& hostDirectory, const struct stat& directory) {
    if (linkFree.path == hostDirectory && unchangedDirectory(directory, linkFree.stamp))
        return false;
    DIR* listing = opendir(hostDirectory.c_str());
    if (!listing) return true;
    bool links = false, failed = false;
    while (const dirent* entry = nextEntry(listing, failed))
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            links = true;
            break;
        }
    closedir(listing);
    links = links || failed;
    if (!links && settled(directory)) linkFree = {hostDirectory, stampOf(directory)};
    return links;
}

// The host name in upper case when that is the file's DOS name: the name resolves to this
// very file, and no other entry can be it (no second hard link, no symbolic link beside it),
// so the listing would name it so too. Spares stating the whole directory for each file of a
// command line; "" when the listing must decide.
std::string nameAsSpelled(const Dos& dos, const std::string& dosDirectory,
                          const std::string& hostName, const struct stat& file) {
    if (!isPlainDosName(hostName) || file.st_nlink != 1) return "";
    const std::string name = upperAscii(hostName);
    Resolved r;
    if (resolve(dos, joinDosPath(dosDirectory, name), r) != dosOk || !r.exists) return "";
    // The entry itself, not what a link of that name leads to.
    if (!r.linkInfoKnown && lstat(r.hostPath.c_str(), &r.linkInfo) != 0) return "";
    if (!r.directoryInfoKnown && stat(r.hostDirectory.c_str(), &r.directoryInfo) != 0) return "";
    if (r.linkInfo.st_dev != file.st_dev || r.linkInfo.st_ino != file.st_ino ||
        holdsLinks(r.hostDirectory, r.directoryInfo))
        return "";
    return name;
}

// The DOS name under which the directory lists the host file, or "" with code the listing's
// failure (dosOk when it lists the file under no name).
std::string listedName(Dos& dos, const std::string& dosDirectory, const std::string& hostName,
                       const struct stat& file, int& code) {
    code = dosOk;
    if (std::string name = nameAsSpelled(dos, dosDirectory, hostName, file); !name.empty())
        return name;
    DosSearch search;
    FoundEntry entry;
    code = findFirst(dos, joinDosPath(dosDirectory, "*.*"), attrDirectory, search, entry);
    if (code == dosNoMoreFiles) code = dosOk;
    if (code != dosOk) return "";
    for (size_t i = 0; i < search.entries.size(); ++i) {
        const std::string host = foundHostPath(search, i);
        struct stat info;
        if (host.empty() || stat(host.c_str(), &info) != 0) continue;
        if (info.st_dev == file.st_dev && info.st_ino == file.st_ino) return search.entries[i].name;
    }
    return "";
}

// The directory named last and its resolved path, kept while that name finds the same
// directory: the files of a command line mostly lie in one or two.
struct Resolution {
    std::string given, real;
    dev_t device = 0;
    ino_t inode = 0;
};
Resolution lastResolution;

// The directory's path without links, dots or doubled slashes. directory: its status, just
// made.
bool resolvedDirectory(const std::string& hostDirectory, const struct stat& directory,
                       std::string& resolved) {
    Resolution& last = lastResolution;
    if (last.given != hostDirectory || last.device != directory.st_dev ||
        last.inode != directory.st_ino) {
        char* real = realpath(hostDirectory.c_str(), nullptr);
        if (!real) return false;
        last = {hostDirectory, real, directory.st_dev, directory.st_ino};
        free(real);
    }
    resolved = last.real;
    return true;
}

// The drive whose root is the directory, mapped now on a free letter (from Z: down) when
// none is: a walk from C: would name long host names by aliases that change as other names
// come and go beside them. Returns the letter, or 0 when every letter is taken.
char driveOfDirectory(Dos& dos, const std::string& hostDirectory, const struct stat& directory) {
    std::string root;
    if (!resolvedDirectory(hostDirectory, directory, root)) return 0;
    for (int index = 0; index < 26; ++index)
        if (dos.drives[index].exists && dos.drives[index].ready &&
            dos.drives[index].hostRoot == root)
            return static_cast<char>('A' + index);
    for (int index = 25; index >= 3; --index) {
        if (dos.drives[index].exists) continue;
        const char letter = static_cast<char>('A' + index);
        mapDrive(dos, letter, root);
        return letter;
    }
    return 0;
}

// The cause of a failed look-up in words; a missing one is a file or a directory.
std::string lookUpProblem(int error, const char* missing) {
    switch (error) {
        case ENOENT:
            return missing;
        case ENAMETOOLONG:
            return "file name too long";
        case ELOOP:
            return "too many levels of symbolic links";
        case ENOTDIR:
            return "a part of its path is not a directory";
        default:
            return hostErrorText(error);
    }
}

// Why the host path names no directory, or "" with its status in info.
std::string directoryProblem(const std::string& hostPath, struct stat& info) {
    if (stat(hostPath.c_str(), &info) != 0) return lookUpProblem(errno, "no such directory");
    return S_ISDIR(info.st_mode) ? "" : "not a directory";
}

}  // namespace

std::string hostFileProblem(const std::string& hostPath) {
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return lookUpProblem(errno, "no such file");
    if (S_ISDIR(info.st_mode)) return "is a directory";
    // A FIFO or a device would block or never end; only a file has an end to read to.
    if (!S_ISREG(info.st_mode)) return "is not a regular file";
    const int fd = open(hostPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return lookUpProblem(errno, "no such file");
    close(fd);
    return "";
}

std::string hostDirectoryProblem(const std::string& hostPath) {
    struct stat info;
    return directoryProblem(hostPath, info);
}

bool makeHostDirectories(const std::string& hostPath, std::string& problem) {
    for (size_t end = 0; end != std::string::npos;) {
        end = hostPath.find('/', end + 1);
        const std::string part = hostPath.substr(0, end);
        if (mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
        problem = lookUpProblem(errno, "no such directory");
        return false;
    }
    return true;
}

bool liesInHostDirectory(const std::string& hostFile, const std::string& hostDirectory) {
    std::string directory, name;
    splitHost(hostFile, directory, name);
    struct stat a, b;
    return stat(directory.c_str(), &a) == 0 && stat(hostDirectory.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool hostPathExists(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0;
}

bool enterHostArgument(Dos& dos, const std::string& hostDirectory, std::string& problem) {
    struct stat directory;
    problem = directoryProblem(hostDirectory, directory);
    if (!problem.empty()) return false;
    const char letter = driveOfDirectory(dos, hostDirectory, directory);
    if (letter == 0 || setCurrentDirectory(dos, std::string(1, letter) + ":\\") != dosOk) {
        problem = "no drive letter is free for it";
        return false;
    }
    selectDrive(dos, letter);
    return true;
}

bool dosPathOfHostFile(Dos& dos, const std::string& hostFile, std::string& dosPath,
                       std::string& problem) {
    std::string directory, name;
    splitHost(hostFile, directory, name);
    if (name.empty() || name == "." || name == "..") {
        problem = "not a file name";
        return false;
    }
    // The mapping stays: the drive serves every later use of the path.
    const Drive current = dos.drives[dos.drive];
    const int currentDrive = dos.drive;
    const bool entered = enterHostArgument(dos, directory, problem);
    const std::string dosDirectory = currentPath(dos);
    Dos& mapped = dos;
    dos.drive = currentDrive;
    dos.drives[currentDrive].directory = current.directory;
    if (!entered) {
        problem = "its directory: " + problem;
        return false;
    }
    struct stat info;
    if (stat(hostFile.c_str(), &info) == 0) {
        int listing = dosOk;
        std::string listed = listedName(mapped, dosDirectory, name, info, listing);
        if (listed.empty()) {
            // A directory that cannot be listed is no proof that the file has no DOS name.
            problem =
                listing == dosOk ? "it has no DOS name" : "its directory: " + dosErrorText(listing);
            return false;
        }
        dosPath = joinDosPath(dosDirectory, listed);
        return true;
    }
    if (!isPlainDosName(name) || truncatedDosName(name) != name) {
        problem = "a new file needs a DOS name (8 characters, a dot and 3)";
        return false;
    }
    dosPath = joinDosPath(dosDirectory, upperAscii(name));
    return true;
}

int spellAsGiven(const Dos&, const std::string& dosPath, const std::string& hostFile) {
    std::string directory, givenName;
    splitHost(hostFile, directory, givenName);
    const std::string madeName = dosPath.substr(dosPath.rfind('\\') + 1);
    if (madeName == givenName) return dosOk;
    const std::string made = directory + "/" + madeName;
    // Made under the given spelling already (an earlier file of that name was replaced).
    if (!hostPathExists(made) && hostPathExists(hostFile)) return dosOk;
    if (hostPathExists(hostFile)) return dosAccessDenied;
    return rename(made.c_str(), hostFile.c_str()) == 0 ? dosOk : errnoCode(errno);
}
