#pragma once
// Host paths from a command line, turned into DOS terms the way the drive table maps them:
// each directory named becomes the root of a drive of its own (Z: down), as QUAVERLY_DRIVES
// would map it.

#include <string>

#include "dos/dos.h"

// The DOS path of a host file (relative to the host's current directory). An existing file
// is named by its DOS name (an alias when it needs one); a new one must have an 8.3 name as
// it stands. Returns false with the cause in problem: its directory does not exist, lies on
// no drive, or the name is no DOS name.
bool dosPathOfHostFile(Dos& dos, const std::string& hostFile, std::string& dosPath,
                       std::string& problem);
// Makes a host directory the current DOS drive and directory. False, with the cause in
// problem, when it is no directory or lies on no drive.
bool enterHostArgument(Dos& dos, const std::string& hostDirectory, std::string& problem);
// Why the host path names no regular file that can be read, in words ("no such file", "file
// name too long", "is a directory", "is not a regular file", "permission denied"...), or ""
// when it names one.
std::string hostFileProblem(const std::string& hostPath);
// Why the host path names no directory ("no such directory", "not a directory"...), or "".
std::string hostDirectoryProblem(const std::string& hostPath);
// Makes the directory and the parents it lacks, as mkdir -p. False with the cause in words.
bool makeHostDirectories(const std::string& hostPath, std::string& problem);
// Whether the host file (existing or not) lies directly in the directory.
bool liesInHostDirectory(const std::string& hostFile, const std::string& hostDirectory);
// Whether the host path names an existing file or directory.
bool hostPathExists(const std::string& hostPath);
// A new file made under its DOS name (upper case) takes the spelling the command line gave
// it, hostFile's last component. Returns a DOS error code.
int spellAsGiven(const Dos& dos, const std::string& dosPath, const std::string& hostFile);
