#pragma once
// What the DOS file services share among their files (dos_paths, dos_drives, dos_search,
// dos_files, dos_replace, dos_errors, name_watch, host_arguments): host path helpers, the
// resolution of a DOS path onto the host, and error translation. Only those files include this.

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_names.h"

// Host paths (dos_paths.cpp).
int driveIndex(char letter);  // 0 = A, -1 for anything but a letter
std::string rootHostPath(const Drive& drive);
std::string joinHost(const std::string& directory, const std::string& name);
// The path through /proc that leads to an open descriptor's file.
std::string selfLink(int fd);
bool isHostDirectory(const std::string& path);
std::string canonicalHost(const std::string& path);
std::string withoutTrailingSlash(std::string path);
// known: the file's status, when the caller has just looked it up.
bool isWritable(const std::string& hostPath, const struct stat* known = nullptr);
// The next entry of a listing, or nullptr at its end; failed is set when the listing stopped
// on a read that failed, so that what it gave is known to be short.
const dirent* nextEntry(DIR* listing, bool& failed);
bool listNames(const std::string& hostDirectory, std::vector<DosName>& names);
bool findHostName(const std::string& hostDirectory, const struct stat* directoryInfo,
                  const std::string& dosName, std::string& hostName, struct stat* exact = nullptr);
std::vector<std::string> splitDos(const std::string& text);
std::string joinDos(const std::vector<std::string>& parts);
void rememberDirectory(Drive& drive, const std::string& directory, const std::string& hostPath);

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

// Resolves a DOS path; the last component may be new. Returns a DOS error code
// (dosInvalidDrive, dosDriveNotReady, dosPathNotFound).
int resolve(const Dos& dos, const std::string& path, Resolved& r);
// For services that name a file: DOS says "path not found" for a drive that is not there.
int resolveFile(const Dos& dos, const std::string& path, Resolved& r);

// Directory search (dos_search.cpp). What is known of a directory holds while it is
// unchanged: its device, inode and times as they were, and settled then (a change within the
// file system's time step after a look would leave its times as they were).
bool settled(const struct stat& info);
struct DirectoryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};
};
DirectoryStamp stampOf(const struct stat& info);
bool unchangedDirectory(const struct stat& info, const DirectoryStamp& stamp);

// Files (dos_files.cpp).
int checkWritableTarget(const Resolved& r);
// createFile; with cleanupId, the file is registered for deletion at the program's end before
// it is made, by the host path found for it.
int createFileRegistered(Dos& dos, const std::string& path, DosFile& file, int* cleanupId);
// createNew; with cleanupId, the file is registered as one create-new makes (-1 unless made),
// with the one lookup of its name.
int createNewRegistered(Dos& dos, const std::string& path, DosFile& file, int* cleanupId);
int flushGathered(DosFile& file);

// Errors (dos_errors.cpp).
int errnoCode(int error, int missing = dosFileNotFound);
std::string hostErrorText(int error);
