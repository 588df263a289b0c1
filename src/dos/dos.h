#pragma once
// DOS file services over the host file system. The program speaks DOS paths
// (C:\SOUNDS\BOOM.WAV, upper-case 8.3 names, per-drive current directories);
// this layer maps them onto host paths. No host header leaks out of here.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// DOS error codes, as the services return them.
constexpr int dosOk = 0;
constexpr int dosInvalidFunction = 1;  // a command line the shell cannot run
constexpr int dosFileNotFound = 2;
constexpr int dosPathNotFound = 3;
constexpr int dosTooManyOpenFiles = 4;
constexpr int dosAccessDenied = 5;
constexpr int dosInvalidHandle = 6;
constexpr int dosInvalidDrive = 15;
constexpr int dosNotSameDevice = 17;
constexpr int dosNoMoreFiles = 18;
constexpr int dosDriveNotReady = 21;
constexpr int dosGeneralFailure = 31;
constexpr int dosDiskFull = 39;
constexpr int dosFileExists = 80;

constexpr uint8_t attrReadOnly = 0x01, attrDirectory = 0x10, attrArchive = 0x20;

struct Drive {
    bool exists = false;
    bool ready = false;     // exists but not ready: A: and B:, like empty floppy drives
    std::string hostRoot;   // host directory that is the drive's root, without trailing '/'
    std::string directory;  // current directory of the drive, DOS form, no leading '\' ("" = root)
    // Where `directory` was found on the host, so that a name in it is looked up without
    // walking (and perhaps listing) every directory from the root again. Used only while
    // that host path still leads to the same directory.
    std::string directoryHostPath;  // "" when not known
    uint64_t directoryDevice = 0, directoryInode = 0;
};

struct Dos {
    std::array<Drive, 26> drives{};
    int drive = 2;  // current drive, 0 = A
};

// The standard drive table: A: and B: not ready, C: the host root, D: the home directory,
// more from QUAVERLY_DRIVES ("E=/mnt/usb;F=/srv/sfx"); the current drive and directory
// from the host's current directory. Returns false, with the reason for the user, when a
// QUAVERLY_DRIVES entry is malformed or the current directory cannot be mapped.
bool makeHostDos(Dos& dos, std::string& problem);
// The same table with C:\ current, for a caller that makes each directory it works in
// current itself: naming the host's current directory can take listing every directory above.
bool makeHostDrives(Dos& dos, std::string& problem);
// A QUAVERLY_DRIVES entry: a drive letter, "=" and an absolute host directory.
struct DriveMapping {
    char letter = 0;
    std::string hostRoot;
};
// Reads a QUAVERLY_DRIVES list; empty entries are skipped. Returns false with the first
// malformed entry in badEntry.
bool parseDriveList(const std::string& list, std::vector<DriveMapping>& drives,
                    std::string& badEntry);
// A table with just the given drives (tests); each drive's directory is its root.
void mapDrive(Dos& dos, char letter, const std::string& hostRoot);
// Makes a host directory current (the drive whose root is its longest prefix).
bool enterHostDirectory(Dos& dos, const std::string& hostDirectory);

char currentDrive(const Dos& dos);
std::string currentDirectory(const Dos& dos);
std::string currentPath(const Dos& dos);  // "C:\" at a root, "C:\SOUNDS" below it
int selectDrive(Dos& dos, char letter);   // returns the number of drive letters (26)
// -1 when rejected (no such drive). A drive that is not ready passes, as with DOS's drive
// map, so it can be offered and fail when it is entered.
int checkDrive(const Dos& dos, char letter);
// Path may hold a drive ("D:\X", "D:X"), be absolute ("\X") or relative ("X", ".."). Changes
// that drive's current directory, not the current drive. Returns a DOS error code.
int setCurrentDirectory(Dos& dos, const std::string& path);

// Directory search. Names are DOS names (8.3 upper case or NAME~N.EXT aliases); dot-files
// are not delivered; "." and ".." are delivered for subdirectories like DOS does.
struct FoundEntry {
    std::string name;
    uint8_t attribute = 0;  // 10h directory; 20h file, +01h when not writable
};
struct DosName;
constexpr uint32_t noHostName = UINT32_MAX;
struct DosSearch {
    // The matching names; a file's attribute is looked up only when findNext reaches it, so
    // a caller that stops early does not pay for the whole directory.
    std::vector<FoundEntry> entries;
    // Beside entries, where the host's name of each stands in names (noHostName for "." and
    // ".."); joined to hostDirectory only for the entries a caller reaches.
    std::vector<uint32_t> hostIndex;
    std::shared_ptr<const std::vector<DosName>> names;
    std::string hostDirectory;
    bool wantDirectories = false;
    size_t next = 0;
};
// pattern like "C:\SOUNDS\*.*". Returns dosOk and the first entry, or an error
// (dosPathNotFound, dosNoMoreFiles, dosDriveNotReady, dosInvalidDrive).
int findFirst(Dos& dos, const std::string& pattern, uint8_t attributes, DosSearch& search,
              FoundEntry& entry);
int findNext(DosSearch& search, FoundEntry& entry);  // dosOk or dosNoMoreFiles
// The host path of the search's entry i, "" for "." and "..".
std::string foundHostPath(const DosSearch& search, size_t i);

// Files. A DosFile is a host handle; the application never looks inside.
// Like DOS's own buffers, a handle reads a block ahead and gathers writes that follow each
// other, so the program's 1 KB blocks cost few system calls. Gathered bytes reach the file
// before anything else is done through the handle; a failure to write them is reported by
// the call that writes them out, closeFile or commitReplacement at the latest, and by every
// write after it.
struct DosFile {
    int handle = -1;
    std::string temporaryHostPath;  // set for a file made by createReplacement
    // Set for one made by createUnnamedReplacement: its directory, until the commit names it.
    std::string unnamedDirectory;
    std::string targetHostPath;
    int cleanupId = -1;  // the temporary's cleanup registration
    // The size as this handle last saw or made it, gathered bytes included (-1: unknown), so
    // an append needs no system call to find the end.
    int64_t knownSize = -1;
    std::vector<uint8_t> readAhead;  // the file's bytes from readAheadStart on
    int64_t readAheadStart = 0;
    bool readAheadAtEnd = false;    // the block ended at the end of the file
    std::vector<uint8_t> gathered;  // not yet written, from gatheredStart on
    int64_t gatheredStart = 0;
    int writeError = 0;         // the DOS code of a failed gathered write, kept for later calls
    int lastError = 0;          // of the last readAt that gave -1, or of a failed open
    std::string lastErrorText;  // the host's words for its cause
    bool isOpen() const { return handle >= 0; }
    bool isReplacement() const { return !temporaryHostPath.empty() || !unnamedDirectory.empty(); }

    DosFile() = default;
    DosFile(DosFile&&) = default;
    DosFile& operator=(DosFile&&) = default;
    DosFile(const DosFile&) = delete;  // two copies would write the gathered bytes twice
    DosFile& operator=(const DosFile&) = delete;
};
enum class OpenMode { Read, ReadWrite };

int createNew(Dos& dos, const std::string& path, DosFile& file);  // 0, 80, 3 or 5
int openFile(Dos& dos, const std::string& path, OpenMode mode, DosFile& file);
// Creates or empties a file.
int createFile(Dos& dos, const std::string& path, DosFile& file);
// A new file that replaces `path` only when committed: written under a temporary name in the
// same directory, removed again if the program ends first (also on a signal).
int createReplacement(Dos& dos, const std::string& path, DosFile& file);
// The same without a name until the commit, so that the program's end in any way (a kill
// included) leaves nothing of it. dosInvalidFunction where the file system has no files
// without a name.
int createUnnamedReplacement(Dos& dos, const std::string& path, DosFile& file);
int commitReplacement(DosFile& file);  // flushes, closes and renames over the target
// The same as the program's last work: the file it goes over gives its space back after the
// program has ended (letGuardFreeAtTheEnd), so that its exit does not wait for the disk.
int commitReplacementAtEnd(DosFile& file);
// The same, but only where no file has the target's name by then: dosFileExists otherwise,
// that file as it was and the replacement gone.
int commitAsNewFile(DosFile& file);
// Sets a replacement's bytes on their way to the disk, so that other work can go on while
// they are written and its commit waits less. Returns a DOS error code of the write.
int startFlushing(DosFile& file);
void discardReplacement(DosFile& file);
// Whether createReplacement of `path` would succeed, leaving nothing behind at any moment.
int tryReplacement(Dos& dos, const std::string& path);

// After openFile failed with `code`: the host's words for the cause when the code says less
// ("is a directory", "is not a regular file"), else the words for the code.
std::string openErrorText(const DosFile& file, int code);

// Positions and sizes are 64-bit: a file of any size can be opened, measured and read.
// Reads up to count bytes at position; returns bytes read (0 at or past the end), -1 on error.
int32_t readAt(DosFile& file, int64_t position, void* buffer, int32_t count);
// After readAt gave -1: the DOS code of the failure, and for the report the host's own words
// for its cause ("input/output error", "is a directory"), which the code alone may not tell.
int readError(const DosFile& file);
std::string readErrorText(const DosFile& file);
// Writes count bytes at position; returns a DOS error code (dosDiskFull when short).
int writeAt(DosFile& file, int64_t position, const void* buffer, int32_t count);
int append(DosFile& file, const void* buffer, int32_t count);
int64_t fileSize(DosFile& file);  // -1 on error
// The room left on the drive that holds the file, in bytes (-1 on error).
int64_t freeBytes(const DosFile& file);
// The room a drive must keep for work done before the one-at-a-time order would do it (a bank
// written while its sounds still convert, a file's space given back after the program's end).
// No bank holds more than twice 16,777,215 bytes of sounds, so no later step of the program,
// and no command after it, finds the drive fuller than that order would leave it.
constexpr int64_t roomToSpare = 64 * 1024 * 1024;
int closeFile(DosFile& file);  // a replacement that was never committed is discarded

int deleteFile(Dos& dos, const std::string& path);
// Deletes the file path names only when it is the file open in `tested`, the one a decision
// was made on: a file put under the name since is left there. dosOk when deleted;
// dosFileNotFound when the name holds nothing, or nothing was open; dosFileExists when it
// holds another file.
int deleteTestedFile(Dos& dos, const std::string& path, DosFile& tested);
int renameFile(Dos& dos, const std::string& from, const std::string& to);
// An atomic copy: the target is replaced only when the whole copy is written.
int copyFile(Dos& dos, const std::string& from, const std::string& to);
// The same, but a file that is at `to` by the time the copy is whole is never replaced:
// dosFileExists then, that file as it was and nothing left beside it.
int copyToNewFile(Dos& dos, const std::string& from, const std::string& to);
// An atomic copy of the file open in source (left open), read by its handle: a file put under
// its name since is not the one copied. Onto the source's own file it is refused (access
// denied), as COPY refuses it.
int copyOpenFile(DosFile& source, Dos& dos, const std::string& to);

// The host path of a DOS path: existing components through their DOS names, a new last
// component as spelled (in the case of an existing host file of that name).
// Returns false when the drive or a directory part does not exist, or when the last component
// cannot be a DOS name. Names longer than 8.3 are cut the way DOS cuts them.
bool hostPath(const Dos& dos, const std::string& path, std::string& result);
// The same, but a new last component in upper case, as DOS would make the file (for names
// handed to another program that makes them).
bool hostPathAsMade(const Dos& dos, const std::string& path, std::string& result);
bool isDirectoryPath(const Dos& dos, const std::string& path);
// Whether DOS could name a file so: an optional drive, then directories and a last name each
// of the characters DOS allows in 8.3 names ("." and ".." as directories). Nothing is looked
// up; a name that passes may still name no existing directory.
bool isValidDosPath(const std::string& path);

// The words for an error code in reports: "file not found", "path not found",
// "permission denied", "disk full", ...
std::string dosErrorText(int code);
