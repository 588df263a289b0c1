#include "dos/dos_journal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/dos_host.h"
#include "host/child_guard.h"
#include "host/cleanup.h"
#include "host/journal.h"

namespace {

// The lock of a pass whose journal stayed open: the next pass in that directory takes it over
// (a second lock of the same directory by this program would wait for itself).
int lingeringLock = -1;

// The host path of the journal and of the directory it is in.
bool journalPaths(const Dos& dos, std::string& path, std::string& directory) {
    if (!hostPath(dos, journalName, path)) return false;
    const size_t slash = path.rfind('/');
    directory = slash == 0 ? "/" : path.substr(0, slash);
    return slash != std::string::npos;
}

bool sameFile(int a, int b) {
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool readWhole(int directory, std::string& text) {
    int fd = openat(directory, journalName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t got = 0;
    // A journal is a few KB; one a thousand times that is none of ours.
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (4u << 20))
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return got == 0;
}

bool entryExists(int directory, const std::string& name, bool* isDirectory = nullptr) {
    struct stat info;
    if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

const char* const cutShort = "a build or extraction that was cut short";

}  // namespace

int tryLockDirectory(Dos& dos, DirectoryLock& lock) {
    std::string path, directory;
    if (!journalPaths(dos, path, directory)) return dosPathNotFound;
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errnoCode(errno, dosPathNotFound);
    if (lingeringLock >= 0 && sameFile(fd, lingeringLock)) {
        close(fd);
        lock.handle = lingeringLock;
        lingeringLock = -1;
        return dosOk;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock.handle = fd;
        return dosOk;
    }
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? dosAccessDenied : errnoCode(error);
}

int tryLockDirectoryForPass(Dos& dos, DirectoryLock& lock) {
    // The children's guard is forked from the program: forked during the pass, it would hold
    // a copy of the lock until it has run, and a program after ours could find it taken.
    readyChildGuard();
    return tryLockDirectory(dos, lock);
}

int waitLockDirectory(Dos& dos, Terminal& terminal, DirectoryLock& lock) {
    for (;;) {
        const int code = tryLockDirectory(dos, lock);
        if (code != dosAccessDenied) return code;
        // Where a break or a resize is acted on.
        terminal.present();
        poll(nullptr, 0, 50);  // a signal ends it early
    }
}

void unlockDirectory(DirectoryLock& lock) {
    if (!lock.held()) return;
    if (journalIsLive())
        lingeringLock = lock.handle;
    else
        close(lock.handle);
    lock.handle = -1;
}

int openJournal(Dos& dos) {
    if (journalIsLive()) return dosOk;
    std::string path, directory;
    if (!journalPaths(dos, path, directory) || path.size() >= 4096) return dosPathNotFound;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) return dosFileExists;
    if (stat(directory.c_str(), &info) != 0) return errnoCode(errno, dosPathNotFound);
    // Made whole before it gets its name, so that a kill never leaves half a journal: as a
    // file without a name where the file system has them, else under a hidden name.
    FatalSignalsHeld held;
    const size_t size = std::strlen(journalHeader);
    int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_APPEND | O_CLOEXEC, 0644);
    int code = dosOk;
    if (fd >= 0) {
        if (write(fd, journalHeader, size) != static_cast<ssize_t>(size))
            code = dosDiskFull;
        else if (linkat(AT_FDCWD, selfLink(fd).c_str(), AT_FDCWD, path.c_str(),
                        AT_SYMLINK_FOLLOW) != 0)
            code = errnoCode(errno);
    } else {
        const std::string made = directory + "/.quaverly-journal-" + std::to_string(getpid());
        fd = open(made.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return errnoCode(errno, dosPathNotFound);
        code = write(fd, journalHeader, size) == static_cast<ssize_t>(size) ? dosOk : dosDiskFull;
        if (code == dosOk && rename(made.c_str(), path.c_str()) != 0) code = errnoCode(errno);
        if (code != dosOk) unlink(made.c_str());
    }
    if (code != dosOk) {
        close(fd);
        return code;
    }
    startJournal(fd, path, directory, info.st_dev, info.st_ino);
    return dosOk;
}

bool closeJournal(int* failedDelete) {
    int error = 0;
    const bool closed = finishJournal(error);
    if (failedDelete) *failedDelete = error != 0 ? errnoCode(error) : dosOk;
    return closed;
}

std::vector<std::string> replayJournal(Dos& dos) {
    std::string path, directoryPath;
    if (!journalPaths(dos, path, directoryPath)) return {};
    const int directory = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return {};
    std::vector<std::string> lines;
    std::string text;
    std::vector<JournalEntry> entries;
    if (!entryExists(directory, journalName)) {
        close(directory);
        return {};
    }
    if (!readWhole(directory, text) || !readJournal(text, entries)) {
        close(directory);
        return {std::string(journalName) + ", left by " + cutShort +
                ", cannot be read whole: left alone"};
    }
    // What the pass made goes first: a file set aside may come back under a made file's name.
    int deleted = 0;
    for (const JournalEntry& entry : entries) {
        struct stat info;
        if (entry.restore || (entry.onlyIfEmpty && (fstatat(directory, entry.name.c_str(), &info,
                                                            AT_SYMLINK_NOFOLLOW) != 0 ||
                                                    !S_ISREG(info.st_mode) || info.st_size != 0)))
            continue;
        if (unlinkat(directory, entry.name.c_str(), 0) == 0) ++deleted;
    }
    bool everythingBack = true;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // Not there: the file was never moved, or was back already; its name is left alone.
        if (!entry->restore || !entryExists(directory, entry->asideName)) continue;
        bool ownIsDirectory = false;
        if (entryExists(directory, entry->name, &ownIsDirectory) && !ownIsDirectory)
            unlinkat(directory, entry->name.c_str(), 0);
        if (renameat(directory, entry->asideName.c_str(), directory, entry->name.c_str()) == 0) {
            lines.push_back("Put back " + entry->name + ", set aside as " + entry->asideName +
                            " by a build or extraction cut short");
        } else {
            everythingBack = false;
            lines.push_back("Cannot put back " + entry->name + " (set aside as " +
                            entry->asideName + "): " + hostErrorText(errno));
        }
    }
    if (deleted > 0)
        lines.push_back("Deleted " + std::to_string(deleted) + (deleted == 1 ? " file" : " files") +
                        " left by " + cutShort);
    if (everythingBack) unlinkat(directory, journalName, 0);
    close(directory);
    return lines;
}
