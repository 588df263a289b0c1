#pragma once
// The plain names (8.3 apart from letter case) of the host directories used lately, kept
// current by the kernel's change notices. A name that is not there yet, such as a staging
// file about to be made, is then looked up without reading the whole directory again.
// Internal to the platform layer.

#include <sys/stat.h>

#include <string>

// The owner of an upper-case DOS name without '~' among the directory's plain host names:
// the first in byte order of those that read as it. directoryInfo, when given, is the
// directory's status just looked up by the caller. Returns false when the directory's names
// are not known this way (a remote file system, no notices to be had); the caller then reads
// the directory itself.
bool watchedPlainOwner(const std::string& hostDirectory, const struct stat* directoryInfo,
                       const std::string& dosName, bool& found, std::string& hostName);

// Forgets every directory and gives up the notices (tests).
void forgetWatchedDirectories();
