#include "dos/host_arguments.h"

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

// The DOS name under which the directory lists the host file, or "".
std::string listedName(Dos& dos, const std::string& dosDirectory, const struct stat& file) {
    DosSearch search;
    FoundEntry entry;
    findFirst(dos, joinDosPath(dosDirectory, "*.*"), attrDirectory, search, entry);
    for (size_t i = 0; i < search.entries.size(); ++i) {
        const std::string host = foundHostPath(search, i);
        struct stat info;
        if (host.empty() || stat(host.c_str(), &info) != 0) continue;
        if (info.st_dev == file.st_dev && info.st_ino == file.st_ino) return search.entries[i].name;
    }
    return "";
}

// The drive whose root is the directory, mapped now on a free letter (from Z: down) when
// none is: a walk from C: would name long host names by aliases that change as other names
// come and go beside them. Returns the letter, or 0 when every letter is taken.
char driveOfDirectory(Dos& dos, const std::string& hostDirectory) {
    char* real = realpath(hostDirectory.c_str(), nullptr);
    if (!real) return 0;
    const std::string root = real;
    free(real);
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
    if (stat(hostPath.c_str(), &info) != 0) return lookUpProblem(errno, "no such directory");
    return S_ISDIR(info.st_mode) ? "" : "not a directory";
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
    problem = hostDirectoryProblem(hostDirectory);
    if (!problem.empty()) return false;
    const char letter = driveOfDirectory(dos, hostDirectory);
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
        std::string listed = listedName(mapped, dosDirectory, info);
        if (listed.empty()) {
            problem = "it has no DOS name";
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
    return rename(made.c_str(), hostFile.c_str()) == 0 ? dosOk : dosAccessDenied;
}
