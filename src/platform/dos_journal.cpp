#include "platform/dos_journal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/cleanup.h"
#include "platform/dos_host.h"
#include "platform/terminal_signals.h"

// The journal is text, one record a line, each written with one write() so that a kill
// leaves whole records only:
//   QUAVERLY JOURNAL 1      the first line
//   T<id> <name>            a file the cleanup deletes (made now or later)
//   N<id> <name>            the same for a file create-new is about to make: should a file
//                           of that name be there already, it is not ours; a replay deletes
//                           it only when empty, as such a file is until its record ends
//   R<id> <aside> <name>    a file set aside as <aside>, to go back as <name>
//   U<id>                   the entry of that id is done with (deleted, put back, renamed)
// Names are the host's names in the directory, with bytes outside '!'..'~' and '%' as %XX.

namespace {

const char* const journalHeader = "QUAVERLY JOURNAL 1\n";
constexpr int journalIds = 256;  // above the cleanup's table size

int journalFd = -1;
std::string journalDirectory;  // host path of the journal's directory
dev_t directoryDevice = 0;
ino_t directoryInode = 0;
char journalPath[4096];
volatile sig_atomic_t journalLive = 0;
bool journaled[journalIds];
int journaledCount = 0;
// The lock of a pass whose journal stayed open: the next pass in that directory takes it over
// (a second lock of the same directory by this program would wait for itself).
int lingeringLock = -1;

std::string escapedName(const std::string& name) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (c > ' ' && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// False for anything but a plain name in the directory.
bool unescapedName(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
            return false;
        name += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The name of a host path in the journal's directory, or false when it lies elsewhere.
bool nameInDirectory(const char* path, std::string& name) {
    const std::string text = path;
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 >= text.size()) return false;
    const std::string directory = slash == 0 ? "/" : text.substr(0, slash);
    if (directory != journalDirectory) {
        struct stat info;
        if (stat(directory.c_str(), &info) != 0 || info.st_dev != directoryDevice ||
            info.st_ino != directoryInode)
            return false;
    }
    name = text.substr(slash + 1);
    return true;
}

void forgetJournal() {
    journalLive = 0;
    if (journalFd >= 0) close(journalFd);
    journalFd = -1;
    std::memset(journaled, 0, sizeof journaled);
    journaledCount = 0;
}

// A record that did not go in whole: the journal no longer says what a kill would leave, and
// a replay of it could delete a file that is the user's again. It goes.
void appendRecord(const std::string& record) {
    if (write(journalFd, record.data(), record.size()) == static_cast<ssize_t>(record.size()))
        return;
    unlink(journalPath);
    forgetJournal();
}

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

struct JournalEntry {
    bool restore = false;
    bool onlyIfEmpty = false;
    std::string name, asideName;  // for a temporary, name only
};

// The live entries of a journal, in the order they were made; false when it is not whole.
bool readJournal(const std::string& text, std::vector<JournalEntry>& entries) {
    const std::string header = journalHeader;
    if (text.compare(0, header.size(), header) != 0 || text.back() != '\n') return false;
    std::map<int, JournalEntry> live;
    std::map<int, int> order;  // id -> when its entry was made
    int made = 0;
    for (size_t start = header.size(); start < text.size();) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2 || std::strchr("TNRU", line[0]) == nullptr) return false;
        size_t digits = 1;
        while (digits < line.size() && digits < 5 && line[digits] >= '0' && line[digits] <= '9')
            ++digits;
        if (digits == 1) return false;
        const int id = std::stoi(line.substr(1, digits - 1));
        const std::string rest = line.substr(digits);
        if (line[0] == 'U') {
            if (!rest.empty() || live.erase(id) == 0) return false;
            continue;
        }
        if (rest.empty() || rest[0] != ' ' || live.count(id)) return false;
        JournalEntry entry;
        entry.restore = line[0] == 'R';
        entry.onlyIfEmpty = line[0] == 'N';
        const size_t gap = rest.find(' ', 1);
        if (entry.restore) {
            if (gap == std::string::npos ||
                !unescapedName(rest.substr(1, gap - 1), entry.asideName) ||
                !unescapedName(rest.substr(gap + 1), entry.name))
                return false;
        } else if (gap != std::string::npos || !unescapedName(rest.substr(1), entry.name)) {
            return false;
        }
        live[id] = entry;
        order[id] = made++;
    }
    std::map<int, JournalEntry> byOrder;
    for (auto& [id, entry] : live) byOrder[order[id]] = entry;
    for (auto& [when, entry] : byOrder) entries.push_back(entry);
    return true;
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

int waitLockDirectory(Dos& dos, Terminal& terminal, DirectoryLock& lock) {
    for (;;) {
        const int code = tryLockDirectory(dos, lock);
        if (code != dosAccessDenied) return code;
        // Where a break or a resize is acted on; the signal's wake-up ends the pause early.
        terminal.present();
        pollfd wake = {wakeUpFd(), POLLIN, 0};
        if (poll(&wake, wake.fd >= 0 ? 1 : 0, 50) > 0) drainWakeUps();
    }
}

void unlockDirectory(DirectoryLock& lock) {
    if (!lock.held()) return;
    if (journalLive)
        lingeringLock = lock.handle;
    else
        close(lock.handle);
    lock.handle = -1;
}

int openJournal(Dos& dos) {
    if (journalLive) return dosOk;
    std::string path, directory;
    if (!journalPaths(dos, path, directory) || path.size() >= sizeof journalPath)
        return dosPathNotFound;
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
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (write(fd, journalHeader, size) != static_cast<ssize_t>(size))
            code = dosDiskFull;
        else if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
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
    std::memcpy(journalPath, path.c_str(), path.size() + 1);
    journalFd = fd;
    journalDirectory = directory;
    directoryDevice = info.st_dev;
    directoryInode = info.st_ino;
    journalLive = 1;
    return dosOk;
}

bool closeJournal() {
    if (!journalLive) return true;
    if (journaledCount > 0) return false;
    unlink(journalPath);
    forgetJournal();
    return true;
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

void journalRegistration(int id, const char* from, const char* to, bool madeNew) {
    if (!journalLive || id < 0 || id >= journalIds) return;
    std::string name, asideName;
    const bool restore = to[0] != '\0';
    if (!nameInDirectory(restore ? to : from, name)) return;
    if (restore && !nameInDirectory(from, asideName)) return;
    std::string record = (restore ? "R" : madeNew ? "N" : "T") + std::to_string(id) + " ";
    record += restore ? escapedName(asideName) + " " + escapedName(name) : escapedName(name);
    appendRecord(record + "\n");
    if (!journalLive) return;
    journaled[id] = true;
    ++journaledCount;
}

void journalUnregistration(int id) {
    if (!journalLive || id < 0 || id >= journalIds || !journaled[id]) return;
    journaled[id] = false;
    --journaledCount;
    appendRecord("U" + std::to_string(id) + "\n");
}

void endJournalAfterCleanup(bool everythingBack) {
    if (!journalLive) return;
    journalLive = 0;
    if (everythingBack) unlink(journalPath);
}
