// Directory search (find first, find next).

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/dos.h"
#include "platform/dos_host.h"
#include "platform/dos_names.h"

// Answers a DOS wildcard search from a list made once. findFirst splits the pattern into directory
// and name, lists the directory, and keeps the matching names and their host paths in the
// DosSearch as two parallel vectors. findNext walks both with search.next, so findFirst has to
// fill the search before it can be continued. Type and attributes are read only when an entry's
// turn comes, which is why findFirst fetches its own result through findNext.
int findFirst(Dos& dos, const std::string& pattern, uint8_t attributes, DosSearch& search,
              FoundEntry& entry) {
    search = DosSearch{};
    size_t split = pattern.find_last_of("\\/");
    std::string directory, namePattern;
    if (split != std::string::npos) {
        directory = pattern.substr(0, split + 1);
        namePattern = pattern.substr(split + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        directory = pattern.substr(0, 2);
        namePattern = pattern.substr(2);
    } else {
        directory = ".";
        namePattern = pattern;
    }
    // An empty pattern, "C:" and "C:\" all arrive here without a name part.
    if (namePattern.empty()) namePattern = "*.*";
    Resolved r;
    int code = resolve(dos, directory, r);
    if (code != dosOk) return code;
    std::vector<DosName> names;
    if (!listNames(r.hostDirectory, names)) return errnoCode(errno, dosPathNotFound);

    search.wantDirectories = (attributes & attrDirectory) != 0;
    if (search.wantDirectories && !r.dosParts.empty())
        for (const char* dots : {".", ".."})
            if (matchesPattern(dots, namePattern)) {
                search.entries.push_back(FoundEntry{dots, attrDirectory});
                // The empty path keeps the two vectors in step and tells findNext to return this
                // entry as it stands, without a stat.
                search.hostPaths.emplace_back();
            }
    std::sort(names.begin(), names.end(),
              [](const DosName& a, const DosName& b) { return a.dos < b.dos; });
    for (const DosName& name : names) {
        if (name.hidden || !matchesPattern(name.dos, namePattern)) continue;
        search.entries.push_back(FoundEntry{name.dos, 0});
        search.hostPaths.push_back(joinHost(r.hostDirectory, name.host));
    }
    return findNext(search, entry);
}

int findNext(DosSearch& search, FoundEntry& entry) {
    while (search.next < search.entries.size()) {
        FoundEntry& found = search.entries[search.next];
        const std::string& host = search.hostPaths[search.next];
        // Advanced before the checks, since each continue below would otherwise meet the same
        // entry for ever.
        ++search.next;
        if (!host.empty()) {
            struct stat info;
            // A file deleted since the listing is passed over; it does not end the search.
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
