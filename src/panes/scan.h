#pragma once
// One directory listing for the file chooser: the scan, the file grid, the directories pane
// list, and the quicksort that orders both.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dos/dos.h"

constexpr int16_t scanCapacity = 401;
constexpr int16_t fileCapacity = 401;
constexpr int16_t directoryCapacity = 101;
constexpr int16_t gridColumnCount = 35;
constexpr int16_t gridRowCount = 13;  // only rows 0 to 11 are ever filled
constexpr int16_t rowsPerColumn = 12;

struct DirEntry {
    std::string name;       // a file's name before the dot; a directory's whole name
    std::string extension;  // up to 3 characters after a file's first dot
    bool isDirectory = false;
};

struct ScanResult {
    std::vector<DirEntry> entries;  // in search order, at most scanCapacity; none on a failure
};

using FileGrid = std::array<std::array<std::string, gridRowCount>, gridColumnCount>;  // [col][row]

struct ChooserLists {
    std::vector<std::string> fileList;
    FileGrid fileGrid{};
    int16_t lastColumn = 0;
    int16_t lastRow = 0;
    bool filesEmpty = true;
    std::vector<std::string> directoryList;
    int16_t lastDirIndex = -1;
};

// False for an entry that is not listed ("." and ".." of a subdirectory).
bool takeEntry(const FoundEntry& found, DirEntry& entry);
// pattern is a full search path such as "C:\SOUNDS\*.*".
ScanResult scanDirectory(Dos& dos, const std::string& pattern);

// extension: three upper-case letters, compared exactly.
void buildFileList(std::mt19937& random, const ScanResult& scan, const std::string& extension,
                   ChooserLists& lists);
void buildDirectoryList(std::mt19937& random, Dos& dos, const ScanResult& scan, bool isRoot,
                        ChooserLists& lists);

// Byte order: unsigned, the shorter first when one begins the other, no case folding.
bool nameLess(const std::string& a, const std::string& b);
void sortNames(std::mt19937& random, std::vector<std::string>& list, int16_t low, int16_t high);
int16_t randomIndex(std::mt19937& random, int16_t low, int16_t high);

// The letters that get a drive entry: every existing drive, ready or not, among the first
// n - 1 letters of the n that the select service reports.
std::string driveLetters(Dos& dos);
