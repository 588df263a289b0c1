// Directory search (find first, find next).

#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"

namespace {

// The names of the directories listed last, sorted by DOS name, kept while the directory is
// unchanged: listing a large directory again then costs one status instead of reading it,
// making its aliases and sorting it.
struct Listing {
    std::string hostDirectory;
    DirectoryStamp stamp;
    std::shared_ptr<const std::vector<DosName>> names;
};
constexpr size_t listingsKept = 4;
std::vector<Listing> listings;  // the most recent last

// Looks the directory up in the kept listings by path and stamp, and reads and sorts it again when
// neither serves. The result is shared, so a search can go on using its names after the listing
// has been dropped here. Null means the directory could not be listed; findFirst then takes the
// cause from errno.
std::shared_ptr<const std::vector<DosName>> sortedNames(const std::string& hostDirectory) {
    struct stat info;
    const bool known = stat(hostDirectory.c_str(), &info) == 0;
    if (known) {
        for (auto it = listings.begin(); it != listings.end(); ++it) {
            if (it->hostDirectory != hostDirectory) continue;
            // Taken out in either case: an unchanged listing goes back in at the end as the most
            // recent, a changed one stays out and is read anew below.
            Listing kept = std::move(*it);
            listings.erase(it);
            if (!unchangedDirectory(info, kept.stamp)) break;
            listings.push_back(std::move(kept));
            return listings.back().names;
        }
    }
    auto names = std::make_shared<std::vector<DosName>>();
    if (!listNames(hostDirectory, *names)) return nullptr;
    sortByDosName(*names);
    // The status was taken before the names were read, so a change during the reading leaves an
    // older stamp here, and the next look-up reads the directory again.
    if (known && settled(info)) {
        // The first is the one unused for longest, since each use moves a listing to the end.
        if (listings.size() == listingsKept) listings.erase(listings.begin());
        listings.push_back({hostDirectory, stampOf(info), names});
    }
    return names;
}

}  // namespace

// Whether the last change is at least two seconds old by the clock. A second change soon after the
// first could carry the same timestamp and go unnoticed. Changed at second 100, a directory is not
// settled at 101 but is at 102; a time in the future never counts as settled.
bool settled(const struct stat& info) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t latest = std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec);
    return now.tv_sec - latest >= 2;
}

DirectoryStamp stampOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
}

bool unchangedDirectory(const struct stat& info, const DirectoryStamp& stamp) {
    auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return info.st_dev == stamp.device && info.st_ino == stamp.inode &&
           same(info.st_mtim, stamp.modified) && same(info.st_ctim, stamp.changed);
}

// Gathers every matching name at once, then lets findNext return the first; types and attributes
// are looked up only as each entry is reached.
int findFirst(Dos& dos, const std::string& pattern, uint8_t attributes, DosSearch& search,
              FoundEntry& entry) {
    search = DosSearch{};
    const size_t name = dosLastPartStart(pattern);
    std::string directory, namePattern;
    // With a drive alone before the name, the drive is the directory: "C:*.TXT" gives "C:" and
    // "*.TXT".
    if (name > 0 && pattern[name - 1] != ':') {
        directory = pattern.substr(0, name);
        namePattern = pattern.substr(name);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        directory = pattern.substr(0, 2);
        namePattern = pattern.substr(2);
    } else {
        directory = ".";
        namePattern = pattern;
    }
    if (namePattern.empty()) namePattern = "*.*";
    Resolved r;
    int code = resolve(dos, directory, r);
    if (code != dosOk) return code;
    std::shared_ptr<const std::vector<DosName>> names = sortedNames(r.hostDirectory);
    if (!names) return errnoCode(errno, dosPathNotFound);

    search.wantDirectories = (attributes & attrDirectory) != 0;
    // The root has no dot entries. Those added have no host name to look up, so their attribute is
    // set here; entries and hostIndex must grow together.
    if (search.wantDirectories && !r.dosParts.empty())
        for (const char* dots : {".", ".."})
            if (matchesPattern(dots, namePattern)) {
                search.entries.push_back(FoundEntry{dots, attrDirectory});
                search.hostIndex.push_back(noHostName);
            }
    search.hostDirectory = r.hostDirectory;
    // Keeps the list alive for the indexes in hostIndex, whatever happens to the kept listings.
    search.names = names;
    const std::string form = patternForm(namePattern);
    search.entries.reserve(search.entries.size() + names->size());
    search.hostIndex.reserve(search.entries.capacity());
    for (size_t i = 0; i < names->size(); ++i) {
        const DosName& name = (*names)[i];
        if (name.hidden || !matchesPatternForm(name.dos, form)) continue;
        search.entries.push_back(FoundEntry{name.dos, 0});
        search.hostIndex.push_back(static_cast<uint32_t>(i));
    }
    return findNext(search, entry);
}

std::string foundHostPath(const DosSearch& search, size_t i) {
    const uint32_t index = search.hostIndex[i];
    return index == noHostName ? "" : joinHost(search.hostDirectory, (*search.names)[index].host);
}

// Each entry's status is taken now, so a file deleted since findFirst, or a link leading nowhere,
// is passed over.
int findNext(DosSearch& search, FoundEntry& entry) {
    while (search.next < search.entries.size()) {
        FoundEntry& found = search.entries[search.next];
        const uint32_t index = search.hostIndex[search.next];
        // Advanced before the checks, so that each continue moves on to the next entry.
        ++search.next;
        if (index != noHostName) {
            const std::string host = joinHost(search.hostDirectory, (*search.names)[index].host);
            struct stat info;
            if (stat(host.c_str(), &info) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                if (!search.wantDirectories) continue;
                found.attribute = attrDirectory;
            } else if (S_ISREG(info.st_mode)) {
                found.attribute = attrArchive | (isWritable(host) ? 0 : attrReadOnly);
            } else {
                continue;
            }
        }
        entry = found;
        return dosOk;
    }
    return dosNoMoreFiles;
}
