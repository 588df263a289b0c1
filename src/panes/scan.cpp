/*
 * Turns one directory search into the two sorted lists a chooser shows. scanDirectory runs the
 * search and passes its finds through takeEntry, which drops some and splits file names at the
 * dot. buildFileList and buildDirectoryList then read the same ScanResult and fill separate fields
 * of ChooserLists, so they can run in either order. Both order their list with sortNames, which
 * draws its pivots from the caller's random generator through randomIndex.
 */
#include "panes/scan.h"

#include <cmath>
#include <utility>

bool takeEntry(const FoundEntry& found, DirEntry& entry) {
    // Every name that begins with a dot is dropped, not just "." and "..", and entry then keeps
    // its old contents.
    if (found.name.empty() || found.name[0] == '.') return false;
    entry = DirEntry{};
    // Exactly the directory bit: a directory with any other bit set is taken as a file.
    if (found.attribute == attrDirectory) {
        entry.name = found.name;
        entry.isDirectory = true;
        return true;
    }
    // The first dot splits the name, so "README.TEXT" gives "README" and "TEX". A name that ends
    // in its dot gets an empty extension.
    size_t dot = found.name.find('.');
    if (dot == std::string::npos) {
        entry.name = found.name;
    } else {
        entry.name = found.name.substr(0, dot);
        entry.extension = found.name.substr(dot + 1, 3);
    }
    return true;
}

ScanResult scanDirectory(Dos& dos, const std::string& pattern) {
    ScanResult scan;
    DosSearch search;
    FoundEntry found;
    if (findFirst(dos, pattern, attrDirectory, search, found) != dosOk) return scan;
    // The size test stands before findNext, so a full list ends the loop without another search
    // call. Dropped entries do not count towards the capacity.
    do {
        DirEntry entry;
        if (takeEntry(found, entry)) scan.entries.push_back(entry);
    } while (static_cast<int>(scan.entries.size()) < scanCapacity &&
             findNext(search, found) == dosOk);
    return scan;
}

// The grid fills column by column from the sorted list. With 30 files, the last has index 29 and
// lands in column 29 / 12 = 2, row 29 % 12 = 5. A full list of 401 ends at column 33, inside the
// 35 there are. With no match, the grid is blank and both last positions stay 0.
void buildFileList(std::mt19937& random, const ScanResult& scan, const std::string& extension,
                   ChooserLists& lists) {
    lists.fileList.clear();
    lists.fileGrid = FileGrid{};
    lists.lastColumn = 0;
    lists.lastRow = 0;
    for (const DirEntry& entry : scan.entries) {
        if (static_cast<int>(lists.fileList.size()) >= fileCapacity) break;
        if (entry.isDirectory || entry.extension != extension) continue;
        lists.fileList.push_back(entry.extension.empty() ? entry.name
                                                         : entry.name + "." + entry.extension);
    }
    lists.filesEmpty = lists.fileList.empty();
    if (lists.filesEmpty) return;
    const auto count = static_cast<int16_t>(lists.fileList.size());
    sortNames(random, lists.fileList, 0, static_cast<int16_t>(count - 1));
    for (int16_t k = 0; k < count; ++k)
        lists.fileGrid[k / rowsPerColumn][k % rowsPerColumn] = lists.fileList[k];
    lists.lastColumn = static_cast<int16_t>((count - 1) / rowsPerColumn);
    lists.lastRow = static_cast<int16_t>((count - 1) % rowsPerColumn);
}

// The order of adding decides what is kept once directoryCapacity is reached: "..", then drives,
// then directories. The sort afterwards mixes them by bytes, for instance "..", "GAMES", "[-C-]",
// as '[' comes after 'Z'.
void buildDirectoryList(std::mt19937& random, Dos& dos, const ScanResult& scan, bool isRoot,
                        ChooserLists& lists) {
    std::vector<std::string>& list = lists.directoryList;
    list.clear();
    auto add = [&list](const std::string& text) {
        if (static_cast<int>(list.size()) < directoryCapacity) list.push_back(text);
    };
    if (!isRoot) add("..");
    for (char letter : driveLetters(dos)) add(std::string("[-") + letter + "-]");
    for (const DirEntry& entry : scan.entries)
        if (entry.isDirectory) add(entry.name);
    // An empty list gives -1 here, which sortNames takes as nothing to do.
    lists.lastDirIndex = static_cast<int16_t>(list.size() - 1);
    sortNames(random, list, 0, lists.lastDirIndex);
}

bool nameLess(const std::string& a, const std::string& b) {
    const size_t shorter = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < shorter; ++i) {
        // Where char is signed, bytes from 0x80 up would compare as negative and sort before the
        // letters without this cast.
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Rounds to the nearest index, both ends included. For 0 to 4, r = 0.1 gives 0, 0.2 gives 1 and
// 0.95 gives 4. The two end indexes cover half as much of r as the inner ones.
int16_t randomIndex(std::mt19937& random, int16_t low, int16_t high) {
    const double r = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    return static_cast<int16_t>(low + static_cast<int>(std::floor(r * (high - low) + 0.5)));
}

// Quicksort of low to high, both included. "C", "A", "D", "B" with pivot "B": the first pass swaps
// "C" and "A", the second meets at index 1, and the last swap gives "A", "B", "D", "C". The right
// side is then sorted on its own.
void sortNames(std::mt19937& random, std::vector<std::string>& list, int16_t low, int16_t high) {
    if (low >= high) return;
    if (high - low == 1) {
        if (nameLess(list[high], list[low])) std::swap(list[low], list[high]);
        return;
    }
    const int16_t p = randomIndex(random, low, high);
    // The pivot waits at the high end. The downward scan steps past it, since it is not less than
    // itself, so it stays there until the scans have met.
    std::swap(list[high], list[p]);
    const std::string pivot = list[high];
    int16_t i = low;
    int16_t j = high;
    do {
        // Every pass starts again from both ends.
        i = low;
        j = high;
        while (i < j && !nameLess(pivot, list[i])) ++i;
        while (j > i && !nameLess(list[j], pivot)) --j;
        if (i < j) std::swap(list[i], list[j]);
    } while (i < j);
    // Here nothing before i is greater than the pivot and nothing after it is less, so this swap
    // puts the pivot in its final place and both recursions leave i out.
    std::swap(list[i], list[high]);
    // The smaller side first keeps the recursion shallow.
    if (i - low < high - i) {
        sortNames(random, list, low, static_cast<int16_t>(i - 1));
        sortNames(random, list, static_cast<int16_t>(i + 1), high);
    } else {
        sortNames(random, list, static_cast<int16_t>(i + 1), high);
        sortNames(random, list, low, static_cast<int16_t>(i - 1));
    }
}

std::string driveLetters(Dos& dos) {
    // Only to learn how many letters the system has.
    const int letterCount = selectDrive(dos, currentDrive(dos));
    std::string letters;
    // Letter 1 is 'A' (64 + 1). A count of 5 checks A to D.
    for (int d = 1; d <= letterCount - 1 && d <= 26; ++d)
        if (checkDrive(dos, static_cast<char>(64 + d)) == 0) letters += static_cast<char>(64 + d);
    return letters;
}
