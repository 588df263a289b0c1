// Atomic replacement: a new file written under a temporary name and renamed over its
// target only when whole; the copy that uses it. Its discard is a close, in dos_files.cpp:
// the replacement uses the file services, never the other way round.

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"
#include "host/child_guard.h"
#include "host/cleanup.h"

namespace {

mode_t defaultFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

namespace {

// Fills the six X at the end of a name pattern with random letters and digits, as mkstemp
// does, but makes nothing: the name is registered with the cleanup before the file is made.
void freshName(std::vector<char>& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != sizeof random)
        for (unsigned char& r : random) r = static_cast<unsigned char>(rand());
    char* end = name.data() + name.size() - 1;  // before the terminator
    for (int k = 0; k < 6; ++k) end[k - 6] = letters[random[k] % (sizeof letters - 1)];
}

// Puts a file under a fresh hidden name in directory, the name known to the cleanup before the
// file is there (as a file made new, which a replay deletes only when empty, or as any
// temporary): place(name) puts it there, and is tried again under another name while it finds
// the name taken (dosFileExists). Returns place's DOS code; name and cleanupId are the file's
// when it is dosOk.
template <typename Place>
int underHiddenName(const std::string& directory, bool madeNew, std::vector<char>& name,
                    int& cleanupId, Place place) {
    const std::string pattern = joinHost(directory, ".quaverly-XXXXXX");
    int code = dosFileExists;
    for (int attempt = 0; attempt < 100 && code == dosFileExists; ++attempt) {
        name.assign(pattern.begin(), pattern.end());
        name.push_back('\0');
        freshName(name);
        cleanupId = madeNew ? registerNewTemporary(name.data()) : registerTemporary(name.data());
        code = place(name.data());
        if (code != dosOk) unregisterCleanup(cleanupId);
    }
    return code;
}

}  // namespace

namespace {

// The host file a replacement of path goes over, and the directory it is written in.
int replacementTarget(Dos& dos, const std::string& path, std::string& target,
                      std::string& directory) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code == dosOk) code = checkWritableTarget(r);
    if (code != dosOk) return code;
    // A link is kept: the file it points to is the one replaced.
    target = r.exists ? canonicalHost(r.hostPath) : r.hostPath;
    const size_t last = hostLastPartStart(target);
    directory = last == 0 ? "/" : target.substr(0, last - 1);
    if (directory.empty()) directory = "/";
    return dosOk;
}

}  // namespace

namespace {

// A replacement keeps the mode of the file it goes over.
mode_t replacementMode(const std::string& target) {
    struct stat info;
    return stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : defaultFileMode();
}

}  // namespace

int createReplacement(Dos& dos, const std::string& path, DosFile& file) {
    std::string target, directory;
    const int code = replacementTarget(dos, path, target, directory);
    if (code != dosOk) return code;
    const mode_t mode = replacementMode(target);

    // Made and registered with no signal let in between, so none can leave it behind; the
    // name is registered before the file is made, so that a kill never finds it unrecorded.
    FatalSignalsHeld held;
    std::vector<char> name;
    int handle = -1, cleanupId = -1;
    const int made = underHiddenName(directory, false, name, cleanupId, [&](const char* at) {
        handle = open(at, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle >= 0) return dosOk;
        return errno == EEXIST ? dosFileExists : errnoCode(errno, dosPathNotFound);
    });
    if (made != dosOk) return made == dosFileExists ? dosAccessDenied : made;
    fchmod(handle, mode);
    file = DosFile{};
    file.handle = handle;
    file.temporaryHostPath = name.data();
    file.targetHostPath = target;
    file.knownSize = 0;
    file.cleanupId = cleanupId;
    return dosOk;
}

int createUnnamedReplacement(Dos& dos, const std::string& path, DosFile& file) {
    std::string target, directory;
    const int code = replacementTarget(dos, path, target, directory);
    if (code != dosOk) return code;
    const int handle = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL
                   ? dosInvalidFunction
                   : errnoCode(errno, dosPathNotFound);
    // Named at the commit through its descriptor's link, which needs /proc.
    struct stat linked;
    if (stat(selfLink(handle).c_str(), &linked) != 0) {
        close(handle);
        return dosInvalidFunction;
    }
    fchmod(handle, replacementMode(target));
    file = DosFile{};
    file.handle = handle;
    file.unnamedDirectory = directory;
    file.targetHostPath = target;
    file.knownSize = 0;
    return dosOk;
}

int tryReplacement(Dos& dos, const std::string& path) {
    std::string target, directory;
    const int code = replacementTarget(dos, path, target, directory);
    if (code != dosOk) return code;
    // A file without a name: a kill between the trial's make and its delete leaves nothing.
    const int handle = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (handle >= 0) {
        close(handle);
        return dosOk;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errnoCode(errno, dosPathNotFound);
    DosFile trial;
    const int made = createReplacement(dos, path, trial);
    if (made == dosOk) discardReplacement(trial);
    return made;
}

int startFlushing(DosFile& file) {
    if (!file.isOpen() || !file.isReplacement()) return dosAccessDenied;
    const int code = flushGathered(file);
    // Only a start: the commit's fsync still waits for every byte and for the metadata.
    if (code == dosOk) sync_file_range(file.handle, 0, 0, SYNC_FILE_RANGE_WRITE);
    return code;
}

namespace {

// Renames only where no file has the name (dosFileExists otherwise); a file system without the
// exclusive rename gets a link, which never goes over a file either.
int renameToNewName(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return dosOk;
    if (errno != EINVAL && errno != ENOSYS) return errnoCode(errno, dosPathNotFound);
    if (link(from, to) == 0) {
        unlink(from);
        return dosOk;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errnoCode(errno, dosPathNotFound);
    // Without links either: the name is looked at just before the rename.
    struct stat there;
    if (lstat(to, &there) == 0) return dosFileExists;
    return rename(from, to) == 0 ? dosOk : errnoCode(errno, dosPathNotFound);
}

enum class Over { NoFile, File, FileLetGoByTheGuard };

// Gives the temporary the target's name, over a file there or only where there is none.
int nameTarget(const DosFile& file, Over over) {
    const char* temporary = file.temporaryHostPath.c_str();
    const char* target = file.targetHostPath.c_str();
    if (over == Over::NoFile) return renameToNewName(temporary, target);
    if (over == Over::FileLetGoByTheGuard) letGuardFreeAtTheEnd(target, roomToSpare);
    return rename(temporary, target) == 0 ? dosOk : errnoCode(errno, dosPathNotFound);
}

// An unnamed replacement linked in under a fresh hidden name, known to the cleanup, for the
// rename over its target.
int nameUnnamed(DosFile& file) {
    FatalSignalsHeld held;
    std::vector<char> name;
    int cleanupId = -1;
    const std::string self = selfLink(file.handle);
    const int named =
        underHiddenName(file.unnamedDirectory, false, name, cleanupId, [&](const char* at) {
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, at, AT_SYMLINK_FOLLOW) == 0) return dosOk;
            return errno == EEXIST ? dosFileExists : errnoCode(errno, dosPathNotFound);
        });
    if (named != dosOk) return named == dosFileExists ? dosAccessDenied : named;
    file.temporaryHostPath = name.data();
    file.cleanupId = cleanupId;
    return dosOk;
}

int commit(DosFile& file, Over over) {
    if (!file.isOpen() || !file.isReplacement()) return dosAccessDenied;
    int code = flushGathered(file);
    if (code == dosOk && fsync(file.handle) != 0) code = errnoCode(errno);
    if (code == dosOk && file.temporaryHostPath.empty()) code = nameUnnamed(file);
    if (close(file.handle) != 0 && code == dosOk) code = errnoCode(errno);
    file.handle = -1;
    if (code == dosOk) code = nameTarget(file, over);
    if (code != dosOk && !file.temporaryHostPath.empty()) unlink(file.temporaryHostPath.c_str());
    unregisterCleanup(file.cleanupId);
    file = DosFile{};
    return code;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The source is left open.
int copyFrom(DosFile& source, Dos& dos, const std::string& to, bool overFile) {
    DosFile target;
    int code = createReplacement(dos, to, target);
    if (code != dosOk) return code;
    static char buffer[65536];
    for (int64_t position = 0;;) {
        int32_t n = readAt(source, position, buffer, sizeof buffer);
        if (n < 0) code = dosGeneralFailure;
        if (n <= 0) break;
        code = writeAt(target, position, buffer, n);
        if (code != dosOk) break;
        position += n;
    }
    if (code != dosOk) {
        discardReplacement(target);
        return code;
    }
    return commit(target, overFile ? Over::File : Over::NoFile);
}

int copy(Dos& dos, const std::string& from, const std::string& to, bool overFile) {
    DosFile source;
    const int code = openFile(dos, from, OpenMode::Read, source);
    if (code != dosOk) return code;
    const int copied = copyFrom(source, dos, to, overFile);
    closeFile(source);
    return copied;
}

}  // namespace

int commitReplacement(DosFile& file) {
    return commit(file, Over::File);
}

int commitReplacementAtEnd(DosFile& file) {
    return commit(file, Over::FileLetGoByTheGuard);
}

int commitAsNewFile(DosFile& file) {
    return commit(file, Over::NoFile);
}

int copyFile(Dos& dos, const std::string& from, const std::string& to) {
    return copy(dos, from, to, true);
}

int copyToNewFile(Dos& dos, const std::string& from, const std::string& to) {
    return copy(dos, from, to, false);
}

int copyOpenFile(DosFile& source, Dos& dos, const std::string& to) {
    struct stat from, there;
    std::string target;
    // As COPY refuses it: the file would be copied onto itself.
    if (fstat(source.handle, &from) == 0 && hostPath(dos, to, target) &&
        stat(target.c_str(), &there) == 0 && sameFile(from, there))
        return dosAccessDenied;
    return copyFrom(source, dos, to, true);
}

namespace {

// Moves the file at hostPath to a fresh hidden name in its directory, known to the cleanup (and
// to a pass's journal) as a file made there.
int takeAside(const std::string& hostPath, const std::string& directory, std::vector<char>& aside,
              int& asideId) {
    return underHiddenName(directory, true, aside, asideId,
                           [&](const char* at) { return renameToNewName(hostPath.c_str(), at); });
}

}  // namespace

int deleteTestedFile(Dos& dos, const std::string& path, DosFile& tested) {
    struct stat testedInfo;
    if (!tested.isOpen() || fstat(tested.handle, &testedInfo) != 0) return dosFileNotFound;
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code != dosOk) return code;
    if (!r.exists) return dosFileNotFound;
    struct stat info;
    if (r.namesDirectory || lstat(r.hostPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return dosAccessDenied;
    if (S_ISREG(info.st_mode) && !isWritable(r.hostPath, &info)) return dosAccessDenied;
    // The name is taken away first, so that what is looked at is what goes: a file put under
    // it after the look would be deleted by name. Nothing but a kill ends the program while
    // the file is away; after one, a pass's journal deletes it there if it is empty, as a
    // probe is.
    FatalSignalsHeld held;
    std::vector<char> aside;
    int asideId = -1;
    if (takeAside(r.hostPath, r.hostDirectory, aside, asideId) != dosOk) {
        // No other name to be had (a full directory on a full disk, say): the look and the
        // delete by name, as close together as they can be.
        struct stat now;
        if (lstat(r.hostPath.c_str(), &now) != 0) return dosFileNotFound;
        if (!sameFile(now, testedInfo)) return dosFileExists;
        return unlink(r.hostPath.c_str()) == 0 ? dosOk : errnoCode(errno);
    }
    struct stat taken;
    if (lstat(aside.data(), &taken) == 0 && sameFile(taken, testedInfo)) {
        code = unlink(aside.data()) == 0 ? dosOk : errnoCode(errno);
    } else {
        // Another file: back under its name, over nothing that has come there meanwhile.
        code = renameToNewName(aside.data(), r.hostPath.c_str());
        if (code == dosOk) code = dosFileExists;
    }
    unregisterCleanup(asideId);
    return code;
}
