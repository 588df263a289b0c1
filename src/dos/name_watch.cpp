/*
 * Remembers the plain DOS names of a few directories and answers from memory which host name owns
 * a DOS name. A lookup enters through watchedPlainOwner, which opens the inotify queue on first
 * use, applies the waiting notices, finds the path's entry or lists the directory afresh, and then
 * searches its map. Everything hangs on the one global watcher, so a notice applied for one lookup
 * may change or drop the entry of another directory. Returning false means the names are unknown,
 * while a name known to be absent gives true with found false.
 */
#include "dos/name_watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "console/ascii.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"
#include "host/child_guard.h"

namespace {

// With eight directories held, a ninth first pushes out the one whose lastUse is lowest.
constexpr size_t directoriesKept = 8;
// A rename counts as one name gone and one name come. Changes to file contents are not asked for,
// since only names are kept.
constexpr uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct WatchedDirectory {
    int watch = -1;
    std::string path;
    // Device and inode tell whether the path still leads to the directory that was listed.
    dev_t device = 0;
    ino_t inode = 0;
    // Host names that differ only in case share a key: "readme.txt" and "README.TXT" are both
    // under README.TXT. The set sorts by bytes, so its first element, here "README.TXT", is the
    // owner.
    std::map<std::string, std::set<std::string>> plainNames;  // DOS name: its host names
    uint64_t lastUse = 0;
};

struct Watcher {
    int notices = -1;
    // Set when the queue could not be opened, so that later lookups do not try again.
    bool unavailable = false;
    bool forked = false;  // a forked child shares the queue and must leave it to its parent
    std::vector<WatchedDirectory> directories;
    uint64_t uses = 0;
};

Watcher watcher;

// Adding a name twice does no harm, which matters when a new file shows up both in the listing and
// in a notice.
void addName(WatchedDirectory& directory, const char* name) {
    if (isPlainDosName(name)) directory.plainNames[upperAscii(name)].insert(name);
}

void removeName(WatchedDirectory& directory, const char* name) {
    if (!isPlainDosName(name)) return;
    auto it = directory.plainNames.find(upperAscii(name));
    if (it == directory.plainNames.end()) return;
    it->second.erase(name);
    // A key with an empty set would count as found, and taking its first element would be
    // undefined.
    if (it->second.empty()) directory.plainNames.erase(it);
}

// The pointer leads into the vector, so it is good only until an entry is added or dropped.
WatchedDirectory* byWatch(int watch) {
    for (WatchedDirectory& directory : watcher.directories)
        if (directory.watch == watch) return &directory;
    return nullptr;
}

// stopNotices is false when the kernel has already ended the watch, or when the watch itself must
// live on and only the entry goes.
void drop(int watch, bool stopNotices) {
    if (stopNotices) inotify_rm_watch(watcher.notices, watch);
    auto& all = watcher.directories;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const WatchedDirectory& d) { return d.watch == watch; }),
              all.end());
}

void dropAll() {
    for (const WatchedDirectory& directory : watcher.directories)
        inotify_rm_watch(watcher.notices, directory.watch);
    watcher.directories.clear();
}

// Applies the notices that came since the last look. When some were lost, nothing known is
// trusted any more.
void readNotices() {
    // Aligned because the bytes are read in place as inotify_event. With a 16-byte header and
    // names of up to 255 bytes plus a null, a read of more than 16112 bytes leads to another read.
    alignas(inotify_event) char buffer[16384];
    for (bool more = true; more;) {
        ssize_t n = read(watcher.notices, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The queue does not block, so an empty one ends the loop here with an error.
        if (n <= 0) return;
        // A read takes every notice that fits: room left for the longest one means none is left.
        more = static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 > sizeof buffer;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Step on before handling the event, since the branches below use continue. len counts
            // the name together with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow notice belongs to no directory, so it must be tested before the search
            // by watch.
            if (event->mask & IN_Q_OVERFLOW) {
                dropAll();
                continue;
            }
            // Notices of a dropped directory may still be queued; they find no entry and are
            // passed over.
            WatchedDirectory* directory = byWatch(event->wd);
            if (!directory) continue;
            if (event->mask & IN_IGNORED) {
                drop(event->wd, false);
            } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // A moved directory would go on sending notices although its path no longer leads
                // to it, so the watch is ended too.
                drop(event->wd, true);
            } else if (event->len > 0 && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
                addName(*directory, event->name);
            } else if (event->len > 0 && (event->mask & (IN_DELETE | IN_MOVED_FROM))) {
                removeName(*directory, event->name);
            }
        }
    }
}

// Only where every change is noticed: local file systems. A network file system changed by
// another machine sends no notice.
bool changesAreNoticed(int directory) {
    struct statfs info;
    if (fstatfs(directory, &info) != 0) return false;
    // Some of these numbers have the top bit set; the cast keeps a signed f_type from failing to
    // match them.
    switch (static_cast<uint32_t>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlayfs
        case 0x2FC12FC1:  // zfs
        case 0xCA451A4E:  // bcachefs
        case 0x3153464A:  // jfs
        case 0x52654973:  // reiserfs
        case 0x4D44:      // vfat
        case 0x2011BAB0:  // exfat
            return true;
        default:
            return false;
    }
}

// Starts watching the directory and reads its names once. The watch and the listing are
// both taken through one open handle, so they are of the same directory.
bool watch(const std::string& path, const struct stat& seen) {
    int handle = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return false;
    struct stat info;
    // The path may have come to lead elsewhere between the caller's stat and this open.
    if (fstat(handle, &info) != 0 || info.st_dev != seen.st_dev || info.st_ino != seen.st_ino ||
        !changesAreNoticed(handle)) {
        close(handle);
        return false;
    }
    if (watcher.directories.size() >= directoriesKept) {
        auto oldest = std::min_element(watcher.directories.begin(), watcher.directories.end(),
                                       [](const WatchedDirectory& a, const WatchedDirectory& b) {
                                           return a.lastUse < b.lastUse;
                                       });
        drop(oldest->watch, true);
    }
    // Watching starts before the listing, so a file made or deleted meanwhile leaves a notice. In
    // the other order that change would be lost.
    int id = inotify_add_watch(watcher.notices, selfLink(handle).c_str(), watchedEvents);
    if (id < 0) {
        close(handle);
        return false;
    }
    // inotify gives the same id again for a directory already watched; stopping it here would end
    // the watch just taken.
    drop(id, false);  // the same directory by another path: read afresh
    WatchedDirectory directory;
    directory.watch = id;
    directory.path = path;
    directory.device = info.st_dev;
    directory.inode = info.st_ino;
    // From here on the listing owns the handle and closedir closes it; only when this call fails
    // must it be closed directly.
    DIR* listing = fdopendir(handle);
    if (!listing) {
        close(handle);
        inotify_rm_watch(watcher.notices, id);
        return false;
    }
    bool failed = false;
    while (const dirent* entry = nextEntry(listing, failed)) addName(directory, entry->d_name);
    closedir(listing);
    // Half a listing would report existing names as absent, so nothing of it is kept.
    if (failed) {
        inotify_rm_watch(watcher.notices, id);
        return false;
    }
    watcher.directories.push_back(std::move(directory));
    return true;
}

bool noticesAvailable() {
    if (watcher.unavailable || watcher.forked) return false;
    if (watcher.notices >= 0) return true;
    // Static, so it outlives the reset in forgetWatchedDirectories: a fork handler cannot be taken
    // back and is registered once.
    static bool forkNoticed = false;
    if (!forkNoticed) pthread_atfork(nullptr, nullptr, [] { watcher.forked = true; });
    forkNoticed = true;
    watcher.notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watcher.unavailable = watcher.notices < 0;
    if (!watcher.unavailable) keepOpenInGuard(watcher.notices);
    return !watcher.unavailable;
}

}  // namespace

// dosName must be upper case, as the keys are. found is set only when true is returned, and
// hostName only when found is true as well.
bool watchedPlainOwner(const std::string& hostDirectory, const struct stat* directoryInfo,
                       const std::string& dosName, bool& found, std::string& hostName) {
    if (!noticesAvailable()) return false;
    struct stat info;
    if (directoryInfo)
        info = *directoryInfo;
    else if (stat(hostDirectory.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) return false;
    readNotices();
    // No stored watch is negative, so -1 finds no entry.
    int id = -1;
    for (const WatchedDirectory& directory : watcher.directories)
        if (directory.path == hostDirectory) id = directory.watch;
    WatchedDirectory* directory = byWatch(id);
    // The path may lead somewhere else now (the directory replaced, a parent renamed).
    if (directory && (directory->device != info.st_dev || directory->inode != info.st_ino)) {
        drop(id, true);
        directory = nullptr;
    }
    if (!directory) {
        if (!watch(hostDirectory, info)) return false;
        id = watcher.directories.back().watch;
        readNotices();  // changes made while the names were read
        // Searched for again because the notices just read may have dropped the entry, for
        // instance after an overflow.
        directory = byWatch(id);
        if (!directory) return false;
    }
    directory->lastUse = ++watcher.uses;
    auto names = directory->plainNames.find(dosName);
    found = names != directory->plainNames.end();
    if (found) hostName = *names->second.begin();
    return true;
}

void forgetWatchedDirectories() {
    // A forked child shares the queue with its parent, so it clears only its own table and leaves
    // the watches alone.
    if (watcher.notices >= 0 && !watcher.forked) {
        dropAll();
        forgetKeptInGuard(watcher.notices);
        close(watcher.notices);
    }
    watcher = Watcher{};
}
