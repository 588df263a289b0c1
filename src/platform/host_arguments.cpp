/*
 * Turns host paths given as arguments into DOS paths, and gives files their host spelling back.
 * dosPathOfHostFile enters the file's directory, then takes an existing file's name from a DOS
 * search of it, or checks and upper-cases the name of a new one. spellAsGiven works in the other
 * direction: it finds the host file behind a DOS path and renames it to the name the caller gave.
 */
#include "platform/host_arguments.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/dos_names.h"

namespace {

// Splits "dir/name" (trailing slashes dropped); a bare name lies in ".".
void splitHost(std::string path, std::string& directory, std::string& name) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // "a/b//" has become "a/b" here and gives "a" and "b"; "/b" gives "/" and "b". A lone "/"
    // keeps its slash and leaves the name empty, which dosPathOfHostFile refuses.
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
    // A directory that already ends in a backslash gets no second one. It must not be empty,
    // because back() reads its last character.
    return directory.back() == '\\' ? directory + name : directory + "\\" + name;
}

// The DOS name under which the directory lists the host file, or "".
std::string listedName(Dos& dos, const std::string& dosDirectory, const struct stat& file) {
    DosSearch search;
    FoundEntry entry;
    // The result is not needed: findFirst collects the whole list before it returns, and leaves it
    // empty when the directory cannot be listed, so the loop then finds nothing.
    findFirst(dos, joinDosPath(dosDirectory, "*.*"), attrDirectory, search, entry);
    for (size_t i = 0; i < search.entries.size(); ++i) {
        struct stat info;
        if (search.hostPaths[i].empty() || stat(search.hostPaths[i].c_str(), &info) != 0) continue;
        // Device and inode together identify the file however its path was spelled, so no names
        // need comparing.
        if (info.st_dev == file.st_dev && info.st_ino == file.st_ino) return search.entries[i].name;
    }
    return "";
}

}  // namespace

bool hostPathExists(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0;
}

bool enterHostArgument(Dos& dos, const std::string& hostDirectory, std::string& problem) {
    struct stat info;
    if (stat(hostDirectory.c_str(), &info) != 0) {
        problem = "no such directory";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        problem = "not a directory";
        return false;
    }
    if (!enterHostDirectory(dos, hostDirectory)) {
        problem = "it lies on no DOS drive (see QUAVERLY_DRIVES)";
        return false;
    }
    return true;
}

bool dosPathOfHostFile(const Dos& dos, const std::string& hostFile, std::string& dosPath,
                       std::string& problem) {
    std::string directory, name;
    splitHost(hostFile, directory, name);
    // Entering the directory changes the current one, so it is done on a copy and the caller's Dos
    // stays where it was.
    Dos mapped = dos;
    if (name.empty() || name == "." || name == "..") {
        problem = "not a file name";
        return false;
    }
    if (!enterHostArgument(mapped, directory, problem)) {
        problem = "its directory: " + problem;
        return false;
    }
    const std::string dosDirectory = currentPath(mapped);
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
    // A name that would have to be shortened is refused, so that the file never appears under a
    // name the user did not give.
    if (!isPlainDosName(name) || truncatedDosName(name) != name) {
        problem = "a new file needs a DOS name (8 characters, a dot and 3)";
        return false;
    }
    dosPath = joinDosPath(dosDirectory, upperDosText(name));
    return true;
}

int spellAsGiven(const Dos& dos, const std::string& dosPath, const std::string& hostFile) {
    std::string made, madeDirectory, madeName, givenDirectory, givenName;
    if (!hostPath(dos, dosPath, made)) return dosPathNotFound;
    splitHost(made, madeDirectory, madeName);
    splitHost(hostFile, givenDirectory, givenName);
    if (madeName == givenName) return dosOk;
    const std::string target = madeDirectory + "/" + givenName;
    // rename() would silently replace an existing file of that name.
    if (hostPathExists(target)) return dosAccessDenied;
    return rename(made.c_str(), target.c_str()) == 0 ? dosOk : dosAccessDenied;
}
