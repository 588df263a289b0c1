// DOS error codes: from the host's errno, and in words for reports.

#include <errno.h>

#include "dos/dos.h"
#include "dos/dos_host.h"

// Turns a failed host call into a coarse DOS code to return and a text to report. Many errno
// values fold into few codes, so the report words the errno itself where the code would blur the
// cause, and otherwise goes through the code to its general text. Zero is not taken as success
// here: it gives dosGeneralFailure, which is why closeJournal tests for it first.
int errnoCode(int error, int missing) {
    switch (error) {
        case ENOENT:
            // tryLockDirectory passes dosPathNotFound, since there the missing name is a
            // directory.
            return missing;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return dosPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return dosAccessDenied;
        // createFileRegistered relies on this code: after its exclusive create, it means the name
        // appeared meanwhile, and the file is opened with truncation instead.
        case EEXIST:
        case ENOTEMPTY:
            return dosFileExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return dosDiskFull;
        case EMFILE:
        case ENFILE:
            return dosTooManyOpenFiles;
        // Paths on one DOS drive can lie on different host file systems, so rename can fail this
        // way after renameFile's drive check has passed.
        case EXDEV:
            return dosNotSameDevice;
        default:
            return dosGeneralFailure;
    }
}

// The DOS codes are coarse (a directory read as a file and a refused right are both "access
// denied"); a report names the host's cause.
std::string hostErrorText(int error) {
    switch (error) {
        case EIO:
            return "input/output error";
        case EISDIR:
            return "is a directory";
        case ENOENT:
            return "no such file";
        case ENOTDIR:
            return "not a directory";
        case EROFS:
            return "read-only file system";
        case ENOSPC:
        case EDQUOT:
            return "disk full";
        case EFBIG:
            return "file too large";
        case ENXIO:
        case ENODEV:
            return "no such device";
        case ESTALE:
            return "stale file handle";
        case ETIMEDOUT:
            return "timed out";
        case EOVERFLOW:
            return "value too large";
        case EBUSY:
        case ETXTBSY:
            return "file in use";
        case EBADF:
            return "invalid handle";
        default:
            // EACCES, for example, becomes dosAccessDenied and then "permission denied".
            return dosErrorText(errnoCode(error));
    }
}

// Takes a DOS code, never an errno; readErrorText and openErrorText fall back on it when the
// handle holds no text.
std::string dosErrorText(int code) {
    switch (code) {
        case dosOk:
            return "no error";
        case dosInvalidFunction:
            return "invalid function";
        case dosFileNotFound:
            return "file not found";
        case dosPathNotFound:
            return "path not found";
        case dosTooManyOpenFiles:
            return "too many open files";
        case dosAccessDenied:
            return "permission denied";
        case dosInvalidHandle:
            return "invalid handle";
        case dosInvalidDrive:
            return "invalid drive";
        case dosNotSameDevice:
            return "not the same drive";
        case dosNoMoreFiles:
            return "no more files";
        case dosDriveNotReady:
            return "drive not ready";
        case dosGeneralFailure:
            return "general failure";
        case dosDiskFull:
            return "disk full";
        case dosFileExists:
            return "file exists";
        default:
            return "error " + std::to_string(code);
    }
}
