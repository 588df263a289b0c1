#include "host/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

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

const char* const journalHeader = "QUAVERLY JOURNAL 1\n";

namespace {

constexpr int journalIds = 256;  // above the cleanup's table size

int journalFd = -1;
std::string journalDirectory;  // host path of the journal's directory
dev_t directoryDevice = 0;
ino_t directoryInode = 0;
char journalPath[4096];
volatile sig_atomic_t journalLive = 0;
bool journaled[journalIds];
int journaledCount = 0;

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

}  // namespace

void startJournal(int fd, const std::string& path, const std::string& directory, dev_t device,
                  ino_t inode) {
    std::memcpy(journalPath, path.c_str(), std::min(path.size() + 1, sizeof journalPath));
    journalPath[sizeof journalPath - 1] = '\0';
    journalFd = fd;
    journalDirectory = directory;
    directoryDevice = device;
    directoryInode = inode;
    journalLive = 1;
}

bool journalIsLive() {
    return journalLive;
}

bool finishJournal(int& deleteError) {
    deleteError = 0;
    if (!journalLive) return true;
    if (journaledCount > 0) return false;
    if (unlink(journalPath) != 0 && errno != ENOENT) deleteError = errno;
    forgetJournal();
    return true;
}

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

namespace {

// The record of a registration, or false when its file lies outside the journal's directory.
bool registrationRecord(int id, const char* from, const char* to, bool madeNew,
                        std::string& record) {
    if (id < 0 || id >= journalIds) return false;
    std::string name, asideName;
    const bool restore = to[0] != '\0';
    if (!nameInDirectory(restore ? to : from, name)) return false;
    if (restore && !nameInDirectory(from, asideName)) return false;
    record += (restore ? "R" : madeNew ? "N" : "T") + std::to_string(id) + " ";
    record += restore ? escapedName(asideName) + " " + escapedName(name) : escapedName(name);
    record += "\n";
    return true;
}

void noteJournaled(int id) {
    journaled[id] = true;
    ++journaledCount;
}

}  // namespace

void journalRegistration(int id, const char* from, const char* to, bool madeNew) {
    std::string record;
    if (!journalLive || !registrationRecord(id, from, to, madeNew, record)) return;
    appendRecord(record);
    if (journalLive) noteJournaled(id);
}

void journalTemporaries(int firstId, const char* first, int secondId, const char* second) {
    if (!journalLive) return;
    std::string records;
    const bool firstIn = registrationRecord(firstId, first, "", false, records);
    const bool secondIn = registrationRecord(secondId, second, "", false, records);
    if (records.empty()) return;
    appendRecord(records);
    if (!journalLive) return;
    if (firstIn) noteJournaled(firstId);
    if (secondIn) noteJournaled(secondId);
}

void journalUnregistrations(const int* ids, int count) {
    std::string records;
    for (int k = 0; k < count; ++k) {
        const int id = ids[k];
        if (!journalLive || id < 0 || id >= journalIds || !journaled[id]) continue;
        journaled[id] = false;
        --journaledCount;
        records += "U" + std::to_string(id) + "\n";
    }
    if (!records.empty()) appendRecord(records);
}

void endJournalAfterCleanup(bool everythingBack) {
    if (!journalLive) return;
    journalLive = 0;
    if (everythingBack) unlink(journalPath);
}
