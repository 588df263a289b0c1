#include "children/output_check.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_host.h"
#include "host/child_guard.h"
#include "host/cleanup.h"

// Beside the real file, so that the rename cannot cross a file system; a dot-file, so that no
// listing shows it; the extension kept, as the converter goes by it.
void nameTemporaryOutput(std::string& target, RunningCommand& running) {
    static unsigned made = 0;
    const size_t name = hostLastPartStart(target);
    const std::string prefix =
        ".quaverly-" + std::to_string(getpid()) + "-" + std::to_string(++made) + "-";
    running.finalOutput = target;
    running.temporaryOutput = target.substr(0, name) + prefix + target.substr(name);
    running.check.pipeName = prefix + "pipe-" + target.substr(name);
    running.hostNames.push_back({running.temporaryOutput, running.hostNames.back().second});
    target = running.temporaryOutput;
}

// Moves what the converter wrote into its output pipe on to the temporary; a failed write is
// kept, and the rest is read and dropped, so that the converter never blocks on the pipe.
// Returns false at the pipe's end.
bool copyFromPipe(OutputCheck& check) {
    static uint8_t buffer[65536];
    const ssize_t n = read(check.pipe, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    check.made = true;  // the pipe's end or bytes: a writer opened it
    if (n > 0 && check.copyCode == dosOk)
        check.copyCode = append(check.copy, buffer, static_cast<int32_t>(n));
    return n > 0;
}

// What the pipe still holds once the converter has ended. (A pipe that no writer ever opened
// reads as ended too; only the hang-up tells that one was there.)
void copyRestOfPipe(OutputCheck& check) {
    while (check.pipe >= 0) {
        pollfd watched = {check.pipe, POLLIN, 0};
        if (poll(&watched, 1, 0) < 0 && errno == EINTR) continue;
        if (!(watched.revents & POLLIN)) {
            check.made = check.made || (watched.revents & POLLHUP);
            return;
        }
        if (!copyFromPipe(check)) return;
    }
}

// The output pipe is done with once the converter has ended; the copy's last bytes reach the
// temporary at its close.
// A pipe that cannot be deleted fails the conversion, as a stray file beside the output must not
// pass for a finished one; the cleanup keeps it, to delete it at the program's end.
void closeOutputPipe(RunningCommand& running) {
    OutputCheck& check = running.check;
    if (check.pipe >= 0) close(check.pipe);
    check.pipe = -1;
    int code = dosOk;
    if (!check.pipePath.empty() && unlink(check.pipePath.c_str()) != 0 && errno != ENOENT)
        code = errnoCode(errno);
    if (code == dosOk) {
        if (check.pipeId >= 0) unregisterCleanup(check.pipeId);
        check.pipeId = -1;
        check.pipePath.clear();
    }
    const int closed = closeFile(check.copy);
    if (code == dosOk) code = closed;
    if (check.copyCode == dosOk) check.copyCode = code;
}

namespace {

// The temporary is no longer the command's: renamed already, or deleted now.
void forgetTemporaryOutput(RunningCommand& running) {
    if (running.temporaryId >= 0) unregisterCleanup(running.temporaryId);
    running.temporaryId = -1;
    running.temporaryOutput.clear();
}

}  // namespace

void dropTemporaryOutput(RunningCommand& running) {
    closeOutputPipe(running);
    if (running.temporaryOutput.empty()) return;
    // One that cannot be deleted now stays with the cleanup, to be deleted at the end.
    if (unlink(running.temporaryOutput.c_str()) != 0 && errno != ENOENT) running.temporaryId = -1;
    forgetTemporaryOutput(running);
}

void registerTemporaryOutput(RunningCommand& running) {
    if (running.temporaryOutput.empty()) return;
    const std::string& temporary = running.temporaryOutput;
    OutputCheck& check = running.check;
    if (!running.check.piped) {
        running.temporaryId = registerTemporary(temporary);
        return;
    }
    // Both made together beside each other, and known to the cleanup in one record.
    check.pipePath = temporary.substr(0, hostLastPartStart(temporary)) + check.pipeName;
    if (!registerTemporaries(temporary, check.pipePath, running.temporaryId, check.pipeId))
        running.temporaryId = check.pipeId = -1;
}

// The pipe the converter writes its output into, made at the name it is given; where the
// output's file system has no pipes, in the host's temporary directory. The copy's file is
// the temporary.
int makeOutputPipe(RunningCommand& running, std::vector<std::string>& arguments) {
    OutputCheck& check = running.check;
    const std::string& temporary = running.temporaryOutput;
    const char* hostTemporaries = getenv("TMPDIR");
    const std::string places[] = {
        temporary.substr(0, hostLastPartStart(temporary)),
        std::string(hostTemporaries && *hostTemporaries ? hostTemporaries : "/tmp") + "/"};
    int error = 0;
    for (const std::string& place : places) {
        const bool registered = check.pipeId >= 0 && check.pipePath == place + check.pipeName;
        check.pipePath = place + check.pipeName;
        if (!registered) check.pipeId = registerTemporary(check.pipePath);
        if (mkfifo(check.pipePath.c_str(), 0600) == 0) break;
        error = errno;
        unregisterCleanup(check.pipeId);
        check.pipeId = -1;
        check.pipePath.clear();
    }
    if (check.pipePath.empty()) return errnoCode(error);
    // A reader is there before the converter opens the pipe, so its open never waits.
    check.pipe = open(check.pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (check.pipe < 0) return errnoCode(errno);
    // Room for a whole sound mostly, so that converters side by side seldom wait for their turn.
    fcntl(check.pipe, F_SETPIPE_SZ, 1 << 20);
    const int copy = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (copy < 0) return errnoCode(errno);
    check.copy.handle = copy;
    check.copy.knownSize = 0;
    arguments[check.argument] = check.pipePath;
    running.hostNames.push_back({check.pipePath, running.hostNames.back().second});
    return dosOk;
}

namespace {

uint32_t little32(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint16_t little16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Where a WAV file's chunks lie, as far as they can be read.
struct WavLayout {
    int64_t size = 0;        // of the file
    int64_t riffEnd = -1;    // where the RIFF size says the file ends
    int64_t chunksEnd = 12;  // where the chunks end, as their sizes say
    int blockAlign = 0;      // of a PCM format chunk before the data, 0 when none
    int64_t dataStart = -1, dataSize = -1;
};

// Reads the layout; false when what is there is no WAV of PCM samples.
bool readWavLayout(int file, WavLayout& wav) {
    struct stat info;
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    wav.size = info.st_size;
    uint8_t head[24];
    if (pread(file, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    wav.riffEnd = int64_t{little32(head + 4)} + 8;
    while (wav.chunksEnd + 8 <= wav.size) {
        const ssize_t got = pread(file, head, sizeof head, wav.chunksEnd);
        if (got < 8) return false;
        const int64_t chunkSize = little32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (got < 24 || chunkSize < 16) return false;
            const int format = little16(head + 8), channels = little16(head + 10);
            const int bits = little16(head + 22);
            wav.blockAlign = little16(head + 20);
            if ((format != 1 && format != 0xFFFE) || wav.blockAlign == 0 ||
                wav.blockAlign != channels * ((bits + 7) / 8))
                return false;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (wav.blockAlign == 0) return false;
            wav.dataStart = wav.chunksEnd + 8;
            wav.dataSize = chunkSize;
        }
        wav.chunksEnd += 8 + chunkSize + (chunkSize & 1);
    }
    return true;
}

// Whether a WAV file is whole: its RIFF size and its chunks end at the file's end, a PCM
// format chunk comes before the data, and the data holds `frames` sample frames when that is
// known. needed: the size the whole file would have, more than it has when it is cut.
bool wavIsWhole(int file, int64_t frames, int64_t& needed) {
    WavLayout wav;
    const bool readable = readWavLayout(file, wav);
    needed = std::max({wav.size + 1, wav.riffEnd, wav.chunksEnd});
    if (frames >= 0) {
        const int64_t data = frames * std::max(wav.blockAlign, 1);
        needed = std::max(needed, (wav.dataStart < 0 ? 44 : wav.dataStart) + data + (data & 1));
    }
    return readable && wav.dataStart >= 0 && wav.riffEnd == wav.size && wav.chunksEnd == wav.size &&
           (frames < 0 || wav.dataSize == frames * wav.blockAlign);
}

// A WAV that is not whole fails the conversion. One that the converter wrote to the file
// itself is cut by a full disk when the room it lacks cannot be had.
int checkWavOutput(RunningCommand& running) {
    const int file = open(running.temporaryOutput.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return errnoCode(errno);
    int64_t needed = 0;
    int code = dosOk;
    if (!wavIsWhole(file, running.check.wavFrames, needed)) {
        const int error =
            running.check.piped ? 0 : posix_fallocate(file, 0, static_cast<off_t>(needed));
        code = error != 0 && errnoCode(error) == dosDiskFull ? dosDiskFull : dosGeneralFailure;
        running.cause = code == dosDiskFull ? dosErrorText(code) : "not a whole WAV file";
    }
    close(file);
    return code;
}

}  // namespace

// The output takes its real name when it is whole; a converter that wrote none leaves the old
// file alone. When the WAV's length is known, none written is no whole WAV either: the old
// file would pass for the slot's sound.
int commitTemporaryOutput(RunningCommand& running) {
    if (running.temporaryOutput.empty()) return dosOk;
    struct stat info;
    const bool made = running.check.piped ? running.check.made
                                          : lstat(running.temporaryOutput.c_str(), &info) == 0;
    if (!made) {
        dropTemporaryOutput(running);
        if (!running.check.wav || running.check.wavFrames < 0) return dosOk;
        running.cause = "not a whole WAV file";
        return dosGeneralFailure;
    }
    const int checked = running.check.wav ? checkWavOutput(running) : dosOk;
    if (checked != dosOk) {
        dropTemporaryOutput(running);
        return checked;
    }
    if (running.lastWork) letGuardFreeAtTheEnd(running.finalOutput.c_str(), roomToSpare);
    if (rename(running.temporaryOutput.c_str(), running.finalOutput.c_str()) == 0) {
        forgetTemporaryOutput(running);
        return dosOk;
    }
    const int code = errnoCode(errno);
    running.text += "Cannot write " + running.hostNames.back().second + "\n";
    running.cause = dosErrorText(code);  // the rename's own, as a full disk's is told
    dropTemporaryOutput(running);
    return code;
}
