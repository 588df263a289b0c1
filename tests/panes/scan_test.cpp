/*
 * Checks the way from a directory on disk to the sorted lists of a chooser, one stage at a time
 * and then joined. Found entries become a ScanResult, and the list builders turn that into a
 * ChooserLists with file names, a column grid and a directory list. Most listing tests hand in
 * entries in memory through scanOf, while the ScanDirectory tests read folders and files made on
 * the host. The sort and the random index are also tested alone, with fixed seeds so that a
 * failure can be repeated.
 */
#include "panes/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/dos_fixture.h"

namespace {

// Drive C: and the random pivots of the listings, seeded as the program seeds them.
struct ListingFixture : DosFixture {
    std::mt19937 random{0x5eed};
};

using Names = std::vector<std::string>;

// Pads k with zeros to three digits, so 7 gives "F007.WAV" and byte order equals numeric order. k
// must stay between 0 and 999: with four digits the unsigned subtraction wraps and the string
// constructor throws.
std::string numbered(const std::string& prefix, int k, const std::string& suffix) {
    std::string digits = std::to_string(k);
    return prefix + std::string(3 - digits.size(), '0') + digits + suffix;
}

ScanResult scanOf(const std::vector<DirEntry>& entries) {
    ScanResult scan;
    scan.entries = entries;
    return scan;
}

// A directory keeps its whole name, dot included, in the name field and has an empty extension;
// only files are split.
DirEntry directory(const std::string& name) {
    return DirEntry{name, "", true};
}
DirEntry file(const std::string& name, const std::string& extension) {
    return DirEntry{name, extension, false};
}

// The order the lists must have: unsigned bytes, shorter first, no case folding.
bool byteOrder(const std::string& a, const std::string& b) {
    // Where char is signed, comparing it directly would put "\x80" before "A"; the casts keep such
    // bytes after ASCII.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

TEST(TakeEntry, SplitsNamesAndTellsDirectoriesByTheExactAttribute) {
    struct Case {
        std::string found;
        uint8_t attribute;
        bool taken;
        DirEntry expected;
    };
    const Case cases[] = {
        {".", 0x10, false, {}},
        {"..", 0x10, false, {}},
        {"BOOM.WAV", 0x20, true, file("BOOM", "WAV")},
        {"README", 0x20, true, file("README", "")},
        {"LOUD.SND", 0x21, true, file("LOUD", "SND")},
        {"OLD.BAK", 0x10, true, directory("OLD.BAK")},
        {"ABCDEFGH.IJK", 0x10, true, directory("ABCDEFGH.IJK")},
        // Directory plus archive or read-only is no directory to this scan.
        {"X.SND", 0x30, true, file("X", "SND")},
        {"RODIR", 0x11, true, file("RODIR", "")},
        {"boom.wav", 0x20, true, file("boom", "wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        // The entry starts with wrong values in all three fields, so one that takeEntry forgets to
        // set shows up. README, for example, must clear both the old extension and the directory
        // flag.
        DirEntry entry{"stale", "OLD", true};
        ASSERT_EQ(takeEntry(FoundEntry{c.found, c.attribute}, entry), c.taken);
        // For a refused entry just the return value counts; what the entry then holds is left
        // open.
        if (!c.taken) continue;
        EXPECT_EQ(entry.name, c.expected.name);
        EXPECT_EQ(entry.extension, c.expected.extension);
        EXPECT_EQ(entry.isDirectory, c.expected.isDirectory);
    }
}

TEST(FileList, TakesOnlyFilesWithTheWantedExtensionExactly) {
    std::mt19937 random(1);
    // The near misses are a lower-case extension, a directory whose name ends in .WAV and a file
    // with no extension. The entries are unsorted, so the order of the result has to come from
    // buildFileList.
    const ScanResult scan = scanOf({
        file("BOOM", "WAV"),
        file("boom", "wav"),
        file("README", ""),
        file("LOUD", "SND"),
        directory("DIR.WAV"),
        file("X", "WAV"),
        file("A1", "WAV"),
        file("A", "WAV"),
    });
    // The same object serves the four listings below, so each call must replace what the one
    // before it left.
    ChooserLists lists;
    buildFileList(random, scan, "WAV", lists);
    EXPECT_EQ(lists.fileList, (Names{"A.WAV", "A1.WAV", "BOOM.WAV", "X.WAV"}));
    EXPECT_FALSE(lists.filesEmpty);

    // A file without extension is listed by its bare name when that is what is wanted.
    buildFileList(random, scanOf({file("README", ""), file("B", "")}), "", lists);
    EXPECT_EQ(lists.fileList, (Names{"B", "README"}));

    buildFileList(random, scan, "SND", lists);
    EXPECT_EQ(lists.fileList, (Names{"LOUD.SND"}));
    EXPECT_EQ(lists.fileGrid[0][0], "LOUD.SND");
    EXPECT_EQ(lists.fileGrid[0][1], "");  // nothing left over from the WAV listing
    EXPECT_EQ(lists.fileGrid[0][2], "");

    buildFileList(random, scan, "TXT", lists);
    // With no match the flag is set, and the cells filled by the SND listing must be blank again.
    EXPECT_TRUE(lists.filesEmpty);
    EXPECT_TRUE(lists.fileList.empty());
    for (const auto& column : lists.fileGrid)
        for (const auto& text : column) EXPECT_EQ(text, "");
}

TEST(FileList, LaysFilesOutTwelveToAColumn) {
    struct Case {
        int files;
        int16_t lastColumn, lastRow;
    };
    // The last file has index files - 1, its column is that index / 12 and its row the remainder.
    // For 401 files, 400 / 12 gives column 33 and row 4; for 13 files, index 12 opens column 1 at
    // row 0.
    const Case cases[] = {{1, 0, 0}, {12, 0, 11}, {13, 1, 0}, {30, 2, 5}, {401, 33, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        std::vector<DirEntry> entries;
        // Entries go in from last to first, so a builder that kept the order of the scan would
        // fail.
        for (int k = c.files - 1; k >= 0; --k) entries.push_back(file(numbered("F", k, ""), "WAV"));
        std::mt19937 random(7);
        ChooserLists lists;
        buildFileList(random, scanOf(entries), "WAV", lists);
        EXPECT_EQ(lists.lastColumn, c.lastColumn);
        EXPECT_EQ(lists.lastRow, c.lastRow);
        for (int k = 0; k < c.files; ++k)
            ASSERT_EQ(lists.fileGrid[k / 12][k % 12], numbered("F", k, ".WAV")) << k;
        const int next = c.files;
        // The cell after the last file must be blank. The guard keeps the lookup inside the grid
        // when the next column would lie past its end.
        if (next / 12 < gridColumnCount) {
            EXPECT_EQ(lists.fileGrid[next / 12][next % 12], "");
        }
        // Rows 0 to 11 hold files; the thirteenth cell of a column exists but must stay blank.
        for (const auto& column : lists.fileGrid) EXPECT_EQ(column[12], "");
    }
}

TEST(DirectoryList, MixesParentDrivesAndSubdirectoriesInByteOrder) {
    ListingFixture f;
    f.dos.drives[0].exists = true;  // A: and B: exist but are not ready
    f.dos.drives[1].exists = true;
    const ScanResult scan = scanOf({
        directory("ZED"),
        directory("~T"),
        directory("\x80X"),
        directory("_LOW"),
        directory("alpha"),
        directory("@AT"),
        directory("9LIVES"),
        directory("-DASH"),
        directory("!BANG"),
        directory("^HAT"),
        directory("0DIGIT"),
        directory("\xE9T"),
        directory("#HASH"),
        directory("ALPHA"),
        file("NOTADIR", "SND"),
    });
    ChooserLists lists;
    buildDirectoryList(f.random, f.dos, scan, false, lists);
    // Parent and drives are sorted among the names, not put first or last: ".." (0x2E) falls
    // between "-" (0x2D) and "0" (0x30), and "[" (0x5B) between "Z" (0x5A) and "^" (0x5E).
    EXPECT_EQ(lists.directoryList,
              (Names{"!BANG", "#HASH", "-DASH", "..", "0DIGIT", "9LIVES", "@AT", "ALPHA", "ZED",
                     "[-A-]", "[-B-]", "[-C-]", "^HAT", "_LOW", "alpha", "~T", "\x80X", "\xE9T"}));
    // One parent, 14 subdirectories and 3 drives make 18 entries, so the last index is 17.
    EXPECT_EQ(lists.lastDirIndex, 17);

    // The flag marks a root directory, which has no parent, so ".." must be missing. The 18 older
    // entries must go too.
    buildDirectoryList(f.random, f.dos, scanOf({directory("SUB")}), true, lists);
    EXPECT_EQ(lists.directoryList, (Names{"SUB", "[-A-]", "[-B-]", "[-C-]"}));
    EXPECT_EQ(lists.lastDirIndex, 3);
}

TEST(DirectoryList, StopsAtItsCapacity) {
    ListingFixture f;
    std::vector<DirEntry> entries;
    for (int k = 0; k < 150; ++k) entries.push_back(directory(numbered("D", k, "")));
    ChooserLists lists;
    buildDirectoryList(f.random, f.dos, scanOf(entries), false, lists);
    // The parent and drive C: keep their places when the list is full, which leaves 99 of its 101
    // entries for the 150 subdirectories.
    ASSERT_EQ(lists.directoryList.size(), 101u);
    EXPECT_EQ(lists.lastDirIndex, 100);
    EXPECT_TRUE(std::is_sorted(lists.directoryList.begin(), lists.directoryList.end(), byteOrder));
    EXPECT_EQ(lists.directoryList.front(), "..");
    EXPECT_EQ(lists.directoryList.back(), "[-C-]");  // '[' sorts after the digits and letters
}

TEST(DriveLetters, OffersEveryExistingDriveBelowTheLastLetter) {
    ListingFixture f;
    Dos& dos = f.dos;
    dos.drives[0].exists = true;  // A: not ready
    dos.drives[1].exists = true;  // B: not ready
    mapDrive(dos, 'D', f.root.path);
    mapDrive(dos, 'F', f.root.path);  // E: does not exist
    mapDrive(dos, 'Z', f.root.path);  // the 26th letter is never offered
    EXPECT_EQ(driveLetters(dos), "ABCDF");
    // Finding out which drives exist must leave the current drive as it was.
    EXPECT_EQ(currentDrive(dos), 'C');

    for (char letter = 'A'; letter <= 'Z'; ++letter) dos.drives[letter - 'A'].exists = true;
    EXPECT_EQ(driveLetters(dos), "ABCDEFGHIJKLMNOPQRSTUVWXY");
}

TEST(ScanDirectory, ListsAFolderOfTheHost) {
    ListingFixture f;
    for (const char* name : {"BOOM.WAV", "LOUD.SND", "README", "NOTES.TXT", "quiet.wav"})
        writeHostText(f.host(name), "x");
    makeHostDirectory(f.host("OLD.BAK"));
    makeHostDirectory(f.host("ABCDEFGH.IJK"));
    makeHostDirectory(f.host("SOUNDS"));
    // Files and folders inside SOUNDS must not show up in the listing of the root; the scan does
    // not descend.
    writeHostText(f.host("SOUNDS/DEEP.WAV"), "x");
    makeHostDirectory(f.host("SOUNDS/INNER"));

    struct Case {
        std::string pattern;
        bool isRoot;
        std::string extension;
        Names files;
        Names directories;
    };
    // The host's quiet.wav is expected as QUIET.WAV, since the scan gives DOS names in upper case
    // and the extension is compared exactly.
    const Case cases[] = {
        {"C:\\*.*",
         true,
         "WAV",
         {"BOOM.WAV", "QUIET.WAV"},
         {"ABCDEFGH.IJK", "OLD.BAK", "SOUNDS", "[-C-]"}},
        {"C:\\*.*", true, "SND", {"LOUD.SND"}, {"ABCDEFGH.IJK", "OLD.BAK", "SOUNDS", "[-C-]"}},
        {"C:\\SOUNDS\\*.*", false, "WAV", {"DEEP.WAV"}, {"..", "INNER", "[-C-]"}},
        {"C:\\SOUNDS\\*.*", false, "SND", {}, {"..", "INNER", "[-C-]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " " + c.extension);
        ScanResult scan = scanDirectory(f.dos, c.pattern);
        // The scan drops "." and "..", so the ".." expected for SOUNDS is added by
        // buildDirectoryList.
        for (const DirEntry& entry : scan.entries) EXPECT_NE(entry.name[0], '.');
        ChooserLists lists;
        buildFileList(f.random, scan, c.extension, lists);
        buildDirectoryList(f.random, f.dos, scan, c.isRoot, lists);
        EXPECT_EQ(lists.fileList, c.files);
        EXPECT_EQ(lists.filesEmpty, c.files.empty());
        EXPECT_EQ(lists.directoryList, c.directories);
    }

    ScanResult scan = scanDirectory(f.dos, "C:\\*.*");
    auto readme = std::find_if(scan.entries.begin(), scan.entries.end(),
                               [](const DirEntry& e) { return e.name == "README"; });
    // Has to stop the test here, because the next lines dereference the iterator.
    ASSERT_NE(readme, scan.entries.end());
    EXPECT_EQ(readme->extension, "");
    EXPECT_FALSE(readme->isDirectory);
}

TEST(ScanDirectory, FailureGivesAnEmptyScan) {
    ListingFixture f;
    // A missing directory and a drive that is not there both end as an empty scan, which a caller
    // cannot tell from an empty folder.
    for (const char* pattern : {"C:\\GONE\\*.*", "Q:\\*.*"}) {
        ScanResult scan = scanDirectory(f.dos, pattern);
        EXPECT_TRUE(scan.entries.empty()) << pattern;
    }
}

TEST(ScanDirectory, StopsAtTheCapacityOfEntriesAndFiles) {
    ListingFixture f;
    for (int k = 0; k < 450; ++k) writeHostText(f.host(numbered("F", k, ".WAV")), "");
    ScanResult scan = scanDirectory(f.dos, "C:\\*.*");
    // The scan itself stops at 401 of the 450 files. Only counts are checked, not which files were
    // kept.
    EXPECT_EQ(scan.entries.size(), 401u);
    ChooserLists lists;
    buildFileList(f.random, scan, "WAV", lists);
    EXPECT_EQ(lists.fileList.size(), 401u);
    EXPECT_EQ(lists.lastColumn, 33);
    EXPECT_EQ(lists.lastRow, 4);
}

TEST(SortNames, PlacesTheSmallCasesInByteOrder) {
    std::mt19937 random(3);
    Names two{"B", "A"};
    // Both bounds are inclusive, so 0 and 1 cover the two names.
    sortNames(random, two, 0, 1);
    EXPECT_EQ(two, (Names{"A", "B"}));

    Names names{"A.WAV", "A1.WAV", "A"};
    sortNames(random, names, 0, 2);
    EXPECT_EQ(names, (Names{"A", "A.WAV", "A1.WAV"}));  // '.' sorts before '1'

    Names cased{"b", "B", "a", "A", "\xFF", "\x80"};
    sortNames(random, cased, 0, 5);
    EXPECT_EQ(cased, (Names{"A", "B", "a", "b", "\x80", "\xFF"}));

    Names untouched{"C", "B", "A"};
    // A range of one name, and one whose last index is below its first, must change nothing.
    sortNames(random, untouched, 2, 2);
    sortNames(random, untouched, 2, 1);
    EXPECT_EQ(untouched, (Names{"C", "B", "A"}));

    Names part{"Z", "D", "C", "B", "A"};
    // Only indices 1 to 3 may move; "Z" and "A" stay put although they are out of order.
    sortNames(random, part, 1, 3);
    EXPECT_EQ(part, (Names{"Z", "B", "C", "D", "A"}));
}

TEST(SortNames, AgreesWithStdSortWhateverThePivots) {
    // Few distinct bytes, so that duplicates and common beginnings are frequent.
    const std::string alphabet = std::string("AB.1a[") + '\x80' + '\xFF';
    std::vector<int> sizes;
    for (int n = 0; n <= 40; ++n) sizes.push_back(n);
    for (int n : {63, 64, 100, 255, 401}) sizes.push_back(n);
    for (int n : sizes) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            // Sizes are below 1000, so each pair of seed and size gets its own data: seed 2 with
            // size 63 gives 2063.
            std::mt19937 data(seed * 1000 + n);
            Names names(n);
            for (auto& name : names) {
                // Lengths run from 0 to 4, so empty names are sorted as well.
                name.resize(data() % 5);
                for (char& c : name) c = alphabet[data() % alphabet.size()];
            }
            Names expected = names;
            std::sort(expected.begin(), expected.end(), byteOrder);
            // Pivots come from a generator of their own, so the number of draws in the sort cannot
            // change the test data.
            std::mt19937 pivots(seed);
            // For n = 0 the last index is -1, which must be taken as an empty range.
            sortNames(pivots, names, 0, static_cast<int16_t>(n - 1));
            ASSERT_EQ(names, expected) << "size " << n << " seed " << seed;
        }
    }
}

TEST(RandomIndex, CoversBothBoundsAtHalfTheWeight) {
    std::mt19937 random(11);
    // Eight counters let the drawn index, at most 7, be used directly; the first three stay at
    // zero.
    std::vector<int> counts(8, 0);
    const int draws = 40000;
    for (int k = 0; k < draws; ++k) {
        const int16_t index = randomIndex(random, 3, 7);
        ASSERT_GE(index, 3);
        ASSERT_LE(index, 7);
        ++counts[index];
    }
    // Inner indices get a quarter each, the bounds an eighth.
    EXPECT_NEAR(counts[3], draws / 8, draws / 50);
    // The tolerance is 800 draws: 5000 are expected at a bound and 10000 inside. An even choice
    // among the five indices would give about 8000 and fail both.
    EXPECT_NEAR(counts[5], draws / 4, draws / 50);
    EXPECT_NEAR(counts[7], draws / 8, draws / 50);
    // Equal bounds leave one possible result.
    EXPECT_EQ(randomIndex(random, 4, 4), 4);
}

}  // namespace
