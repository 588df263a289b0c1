// Buffered file I/O on handles: opening, reading ahead, gathering writes, closing (a
// replacement never committed is discarded), deleting, renaming.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "host/cleanup.h"

namespace {

constexpr int32_t readAheadSize = 64 * 1024;
constexpr size_t gatherSize = 64 * 1024;

// Every readAt that gives -1 says why through here.
int32_t failRead(DosFile& file, int code, const std::string& text) {
    file.lastError = code;
    file.lastErrorText = text;
    return -1;
}

int32_t failHostRead(DosFile& file, int error) {
    return failRead(file, errnoCode(error), hostErrorText(error));
}

// A failed open keeps its cause in the handle for openErrorText.
int failOpen(DosFile& file, int code, const std::string& text) {
    file.lastError = code;
    file.lastErrorText = text;
    return code;
}

int failHostOpen(DosFile& file, int error) {
    return failOpen(file, errnoCode(error), hostErrorText(error));
}

int openHost(const std::string& hostPath, int flags, DosFile& file) {
    int handle = -1;
    struct stat info;
    info.st_size = 0;
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        // A file this open made is an empty regular file: nothing to check.
        handle = open(hostPath.c_str(), flags | O_CLOEXEC, 0666);
        if (handle < 0) return failHostOpen(file, errno);
    } else {
        // Non-blocking open, so that a pipe or device swapped in cannot hang the program; what
        // it opened is known only by the handle, as the name may change again meanwhile.
        handle = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
        if (handle < 0) return failHostOpen(file, errno);
        if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
            const bool directory = S_ISDIR(info.st_mode);
            close(handle);
            return failOpen(file, dosAccessDenied,
                            directory ? "is a directory" : "is not a regular file");
        }
        // A regular file never blocks, so the flag can stay on it.
    }
    file = DosFile{};
    file.handle = handle;
    file.knownSize = info.st_size;
    return dosOk;
}

void ignoreFileSizeSignal() {
    // Past a file-size limit the write fails with EFBIG instead of killing the program.
    static bool done = false;
    if (!done) signal(SIGXFSZ, SIG_IGN);
    done = true;
}

// Writes count bytes at position straight to the file; a DOS error code.
int writeThrough(DosFile& file, int64_t position, const uint8_t* bytes, size_t count) {
    ignoreFileSizeSignal();
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(file.handle, bytes + done, count - done,
                           static_cast<off_t>(position + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoCode(errno);
        if (n == 0) return dosDiskFull;
        done += static_cast<size_t>(n);
    }
    return dosOk;
}

void dropReadAhead(DosFile& file) {
    file.readAhead.clear();
    file.readAheadAtEnd = false;
}

}  // namespace

// Refuses what a program may not write over as a file: directories, devices, pipes and
// files this user may not change.
int checkWritableTarget(const Resolved& r) {
    if (!r.exists) return dosOk;
    if (r.namesDirectory) return dosAccessDenied;
    // A link is judged by the file it leads to; anything else by the status the walk found.
    struct stat info = r.linkInfo;
    if ((!r.linkInfoKnown || S_ISLNK(info.st_mode)) && stat(r.hostPath.c_str(), &info) != 0)
        return dosAccessDenied;
    if (!S_ISREG(info.st_mode) || !isWritable(r.hostPath, &info)) return dosAccessDenied;
    return dosOk;
}

// Writes the gathered bytes out. A failure stays with the handle: the bytes are lost, so
// every later write and the close report it too.
int flushGathered(DosFile& file) {
    if (file.writeError != dosOk) return file.writeError;
    if (file.gathered.empty()) return dosOk;
    int code = writeThrough(file, file.gatheredStart, file.gathered.data(), file.gathered.size());
    file.gathered.clear();
    if (code != dosOk) {
        file.writeError = code;
        file.knownSize = -1;
    }
    return code;
}

int createNew(Dos& dos, const std::string& path, DosFile& file) {
    return createNewRegistered(dos, path, file, nullptr);
}

int createNewRegistered(Dos& dos, const std::string& path, DosFile& file, int* cleanupId) {
    if (cleanupId) *cleanupId = -1;
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code != dosOk) return code;
    if (r.exists)
        return r.namesDirectory || isHostDirectory(r.hostPath) ? dosAccessDenied : dosFileExists;
    if (cleanupId) *cleanupId = registerNewTemporary(r.hostPath);
    code = openHost(r.hostPath, O_RDWR | O_CREAT | O_EXCL, file);
    if (code != dosOk && cleanupId && *cleanupId >= 0) {
        unregisterCleanup(*cleanupId);
        *cleanupId = -1;
    }
    return code;
}

int openFile(Dos& dos, const std::string& path, OpenMode mode, DosFile& file) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code != dosOk) return code;
    if (!r.exists) return dosFileNotFound;
    if (r.namesDirectory) return failOpen(file, dosAccessDenied, "is a directory");
    return openHost(r.hostPath, mode == OpenMode::Read ? O_RDONLY : O_RDWR, file);
}

int createFile(Dos& dos, const std::string& path, DosFile& file) {
    return createFileRegistered(dos, path, file, nullptr);
}

int createFileRegistered(Dos& dos, const std::string& path, DosFile& file, int* cleanupId) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code == dosOk) code = checkWritableTarget(r);
    if (code != dosOk) return code;
    if (cleanupId) *cleanupId = registerTemporary(r.hostPath);
    // A name not there yet is made afresh; one that came in between is opened as before.
    if (r.exists || (code = openHost(r.hostPath, O_RDWR | O_CREAT | O_EXCL, file)) == dosFileExists)
        code = openHost(r.hostPath, O_RDWR | O_CREAT | O_TRUNC, file);
    if (code != dosOk && cleanupId && *cleanupId >= 0) {
        unregisterCleanup(*cleanupId);
        *cleanupId = -1;
    }
    return code;
}

int32_t readAt(DosFile& file, int64_t position, void* buffer, int32_t count) {
    if (!file.isOpen()) return failRead(file, dosInvalidHandle, dosErrorText(dosInvalidHandle));
    if (position < 0 || count < 0 || position > INT64_MAX - readAheadSize)
        return failRead(file, dosInvalidFunction, dosErrorText(dosInvalidFunction));
    if (int code = flushGathered(file); code != dosOk)
        return failRead(file, code, dosErrorText(code));
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t start = file.readAheadStart;
    const int64_t end = start + static_cast<int64_t>(file.readAhead.size());
    bool inside = position >= start && position <= end &&
                  (position + static_cast<int64_t>(count) <= end || file.readAheadAtEnd);
    if (!inside && count < readAheadSize) {
        // One block from here on serves this read and the ones that follow it.
        // Read on only as far as this request needs: a file shorter than the block costs
        // one read.
        file.readAhead.resize(readAheadSize);
        bool atEnd = false;
        int32_t got = 0;
        while (got < count || got == 0) {
            ssize_t n =
                pread(file.handle, file.readAhead.data() + got,
                      static_cast<size_t>(readAheadSize - got), static_cast<off_t>(position + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                dropReadAhead(file);
                return failHostRead(file, error);
            }
            if (n == 0) {
                atEnd = true;
                break;
            }
            got += static_cast<int32_t>(n);
        }
        file.readAhead.resize(static_cast<size_t>(got));
        file.readAheadStart = position;
        file.readAheadAtEnd = atEnd;
        inside = true;
    }
    if (inside) {
        const int64_t available =
            file.readAheadStart + static_cast<int64_t>(file.readAhead.size()) - position;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, available));
        std::copy_n(file.readAhead.data() + (position - file.readAheadStart), n, out);
        return n;
    }
    int32_t done = 0;
    while (done < count) {
        ssize_t n = pread(file.handle, out + done, static_cast<size_t>(count - done),
                          static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failHostRead(file, errno);
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int readError(const DosFile& file) {
    return file.lastError;
}

std::string readErrorText(const DosFile& file) {
    return file.lastErrorText.empty() ? dosErrorText(file.lastError) : file.lastErrorText;
}

std::string openErrorText(const DosFile& file, int code) {
    return file.lastError == code && !file.lastErrorText.empty() ? file.lastErrorText
                                                                 : dosErrorText(code);
}

int writeAt(DosFile& file, int64_t position, const void* buffer, int32_t count) {
    if (!file.isOpen() || position < 0 || count < 0) return dosAccessDenied;
    if (position > INT64_MAX - count) return dosDiskFull;
    if (file.writeError != dosOk) return file.writeError;
    dropReadAhead(file);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const auto size = static_cast<size_t>(count);
    const bool follows =
        !file.gathered.empty() &&
        position == file.gatheredStart + static_cast<int64_t>(file.gathered.size());
    if (!follows || file.gathered.size() + size > gatherSize) {
        int code = flushGathered(file);
        if (code != dosOk) return code;
    }
    int code = dosOk;
    if (size >= gatherSize) {
        code = writeThrough(file, position, bytes, size);
    } else {
        if (file.gathered.empty()) {
            file.gathered.reserve(gatherSize);
            file.gatheredStart = position;
        }
        file.gathered.insert(file.gathered.end(), bytes, bytes + size);
    }
    if (code != dosOk) {
        file.knownSize = -1;
        return code;
    }
    if (file.knownSize >= 0 && position + count > file.knownSize) file.knownSize = position + count;
    return dosOk;
}

int append(DosFile& file, const void* buffer, int32_t count) {
    int64_t size = file.isOpen() && file.knownSize >= 0 ? file.knownSize : fileSize(file);
    if (size < 0) return file.writeError != dosOk ? file.writeError : dosAccessDenied;
    return writeAt(file, size, buffer, count);
}

int64_t freeBytes(const DosFile& file) {
    struct statvfs disk;
    if (!file.isOpen() || fstatvfs(file.handle, &disk) != 0) return -1;
    return static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
}

int64_t fileSize(DosFile& file) {
    struct stat info;
    if (!file.isOpen() || flushGathered(file) != dosOk || fstat(file.handle, &info) != 0) return -1;
    file.knownSize = info.st_size;
    return info.st_size;
}

void discardReplacement(DosFile& file) {
    if (file.isOpen()) close(file.handle);
    if (!file.temporaryHostPath.empty()) unlink(file.temporaryHostPath.c_str());
    unregisterCleanup(file.cleanupId);
    file = DosFile{};
}

int closeFile(DosFile& file) {
    if (file.isReplacement()) {
        // Never committed: the target keeps its old content.
        discardReplacement(file);
        return dosOk;
    }
    if (!file.isOpen()) return dosOk;
    int code = flushGathered(file);
    if (close(file.handle) != 0 && code == dosOk) code = errnoCode(errno);
    file = DosFile{};
    return code;
}

int deleteFile(Dos& dos, const std::string& path) {
    Resolved r;
    int code = resolveFile(dos, path, r);
    if (code != dosOk) return code;
    if (!r.exists) return dosFileNotFound;
    struct stat info = r.linkInfo;
    if (r.namesDirectory || (!r.linkInfoKnown && lstat(r.hostPath.c_str(), &info) != 0) ||
        S_ISDIR(info.st_mode))
        return dosAccessDenied;
    // A write-protected file is refused, as DOS refuses a read-only one.
    if (S_ISREG(info.st_mode) && !isWritable(r.hostPath, &info)) return dosAccessDenied;
    return unlink(r.hostPath.c_str()) == 0 ? dosOk : errnoCode(errno);
}

int renameFile(Dos& dos, const std::string& from, const std::string& to) {
    Resolved source, target;
    int code = resolveFile(dos, from, source);
    if (code != dosOk) return code;
    if (!source.exists) return dosFileNotFound;
    if (source.namesDirectory) return dosAccessDenied;
    code = resolveFile(dos, to, target);
    if (code != dosOk) return code;
    if (target.exists) return dosAccessDenied;
    if (source.drive != target.drive) return dosNotSameDevice;
    if (rename(source.hostPath.c_str(), target.hostPath.c_str()) != 0) return errnoCode(errno);
    return dosOk;
}
