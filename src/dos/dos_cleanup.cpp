/*
 * Joins the file calls, which take DOS paths, to the cleanup registry, which works on host paths
 * and hands out ids. A temporary file is registered for deletion and a file moved aside for its
 * return, and the id is kept by the caller until the file is settled. An id of -1 stands for no
 * registration throughout.
 */
#include "dos/dos_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dos/dos_host.h"
#include "host/cleanup.h"

namespace {

bool hostEntryExists(const std::string& hostPath) {
    struct stat info;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as holding
    // the name.
    return lstat(hostPath.c_str(), &info) == 0;
}

}  // namespace

int registerTemporaryFile(const Dos& dos, const std::string& path) {
    std::string host;
    return hostPath(dos, path, host) ? registerTemporary(host) : -1;
}

int createNewTemporary(Dos& dos, const std::string& path, DosFile& file, int& cleanupId) {
    // Registered before it is made, so that a kill never leaves it unrecorded.
    FatalSignalsHeld held;
    return createNewRegistered(dos, path, file, &cleanupId);
}

int createTemporaryFile(Dos& dos, const std::string& path, DosFile& file, int& cleanupId) {
    cleanupId = -1;
    return createFileRegistered(dos, path, file, &cleanupId);
}

int moveAside(Dos& dos, const std::string& name, const std::string& asideName, AsideFile& file) {
    file = AsideFile{name, asideName, "", "", -1};
    if (!hostPath(dos, name, file.ownHostPath) || !hostPath(dos, asideName, file.asideHostPath))
        return dosPathNotFound;
    file.restoreId = registerRestore(file.asideHostPath, file.ownHostPath);
    int code = renameFile(dos, name, asideName);
    // Nothing was moved, so the way back must not stay registered.
    if (code != dosOk && file.restoreId >= 0) {
        unregisterCleanup(file.restoreId);
        file.restoreId = -1;
    }
    return code;
}

bool moveBack(Dos& dos, AsideFile& file) {
    // The name as it resolves now: another spelling of it, if one has come back.
    std::string present;
    // Tested before the rename below, because rename would silently replace a file already under
    // that name.
    if (!hostPath(dos, file.name, present) || hostEntryExists(present)) return false;
    if (!hostEntryExists(file.asideHostPath)) return false;
    if (std::rename(file.asideHostPath.c_str(), file.ownHostPath.c_str()) != 0) return false;
    if (file.restoreId >= 0) unregisterCleanup(file.restoreId);
    file.restoreId = -1;
    return true;
}

void unregisterTemporaryFile(int cleanupId) {
    unregisterCleanup(cleanupId);
}

void deleteTemporaryFiles(int* ids, int count, int* codes) {
    for (int k = 0; k < count; ++k) {
        const char* path = temporaryPath(ids[k]);
        codes[k] = !path ? dosFileNotFound : unlink(path) == 0 ? dosOk : errnoCode(errno);
    }
    // Comes after the loop because temporaryPath finds each path by its id, which must still be
    // registered then.
    unregisterCleanups(ids, count);
    for (int k = 0; k < count; ++k) ids[k] = -1;
}
