#include "children/player.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "children/child_start.h"
#include "host/cleanup.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A player without a sound device ends in a few milliseconds; one that plays lasts longer.
constexpr std::chrono::milliseconds firstMoments{400};

// The signal handlers and the suspend path may stop the player: its id is all they touch.
volatile sig_atomic_t playerChild = 0, converterChild = 0;
// Process handles of the player and of the converter feeding it, to wait with a timeout.
int exitHandle = -1, converterHandle = -1;
Clock::time_point startedAt;
bool failedEarly = false;

// The bank's samples in an anonymous memory file, read from its start.
int samplesInMemory(const std::string& bankHostPath, int32_t offset, int32_t length) {
    int bank = open(bankHostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (bank < 0) return -1;
    int memory = memfd_create("quaverly-sound", MFD_CLOEXEC);
    off_t from = offset;
    size_t left = static_cast<size_t>(length);
    while (memory >= 0 && left > 0) {
        ssize_t n = sendfile(memory, bank, &from, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A kernel that cannot send between these files: through a buffer.
            std::vector<char> buffer(64 * 1024);
            n = pread(bank, buffer.data(), std::min(left, buffer.size()), from);
            if (n > 0 && write(memory, buffer.data(), static_cast<size_t>(n)) != n) n = -1;
            if (n > 0) from += n;
        }
        if (n < 0) {
            close(memory);
            memory = -1;
        }
        if (n <= 0) break;  // the bank ends first: what there is plays
        left -= static_cast<size_t>(n);
    }
    close(bank);
    if (memory >= 0 && lseek(memory, 0, SEEK_SET) != 0) {
        close(memory);
        memory = -1;
    }
    return memory;
}

// A child with no terminal of its own: input from `input` (else nothing), output into
// `output` (else thrown away, as its messages would land on our screen). 0 when none started.
pid_t spawnQuiet(const std::vector<std::string>& arguments, int input, int output) {
    pid_t child = -1;
    const int started = startChild("", arguments, ChildFiles{input, output, -1}, child);
    return started == 0 ? child : 0;
}

int exitHandleOf(pid_t child) {
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) fcntl(handle, F_SETFD, FD_CLOEXEC);
    return handle;
}

void closeHandle(int& handle) {
    if (handle >= 0) close(handle);
    handle = -1;
}

bool spawnPlayer(int input) {
    const pid_t child = spawnQuiet({"play", "-q", "-t", "raw", "-r", "22050", "-e",
                                    "signed-integer", "-b", "8", "-c", "1", "-"},
                                   input, -1);
    if (child <= 0) return false;
    playerChild = child;
    exitHandle = exitHandleOf(child);
    startedAt = Clock::now();
    return true;
}

// The converter writing the sound the bank would hold, as the build makes it, into a pipe
// to the player: nothing is written to disk, and the first samples play while the rest
// converts. Returns the pipe's read end, or -1.
int startConverting(const Dos& dos, const Shell& shell, const std::string& wavPath) {
    std::vector<std::string> words = parseCommandLine(importCommandLine(wavPath, "-")).words;
    words.pop_back();  // the raw file: standard output instead
    std::vector<std::string> arguments;
    std::string messages;
    if (converterArguments(shell, dos, words, arguments, messages) != dosOk) return -1;
    arguments.insert(arguments.end(), {"-t", "raw", "-"});
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t child = spawnQuiet(arguments, -1, ends[1]);
    close(ends[1]);
    if (child <= 0) {
        close(ends[0]);
        return -1;
    }
    converterChild = child;
    converterHandle = exitHandleOf(child);
    return ends[0];
}

enum class Ending { Running, Cleanly, Failing };

// Not reaped before it is forgotten: until then its id cannot go to another process.
Ending reapChild(pid_t child, bool wait) {
    siginfo_t ended;
    ended.si_pid = 0;
    int flags = WEXITED | WNOWAIT | (wait ? 0 : WNOHANG);
    while (waitid(P_PID, static_cast<id_t>(child), &ended, flags) < 0) {
        if (errno != EINTR) {
            ended.si_pid = child;  // not ours to wait for any more
            ended.si_code = CLD_KILLED;
            break;
        }
    }
    if (ended.si_pid == 0) return Ending::Running;
    const bool failed = ended.si_code != CLD_EXITED || ended.si_status != 0;
    // A player that is a wrapper leaves what it started: the sound goes with the whole group,
    // ended while the leader, not yet reaped, keeps the group's id from going to others.
    kill(-child, SIGKILL);
    forgetChild(child);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    awaitKilledChildGroup(child);
    return failed ? Ending::Failing : Ending::Cleanly;
}

bool inFirstMoments() {
    return Clock::now() - startedAt < firstMoments;
}

void reapPlayer(bool wait) {
    const Ending ending = reapChild(playerChild, wait);
    if (ending == Ending::Running) return;
    if (!wait && ending == Ending::Failing && inFirstMoments()) failedEarly = true;
    playerChild = 0;
    closeHandle(exitHandle);
}

// A conversion that fails at once is a sound that cannot play: the player goes with it,
// whatever it was given.
void reapConverter(bool wait) {
    const Ending ending = reapChild(converterChild, wait);
    if (ending == Ending::Running) return;
    converterChild = 0;
    closeHandle(converterHandle);
    if (wait || ending != Ending::Failing || !inFirstMoments()) return;
    failedEarly = true;
    if (playerChild <= 0) return;
    kill(-playerChild, SIGKILL);
    reapPlayer(true);
}

}  // namespace

bool startPlaying(const Dos& dos, const Shell& shell, const SoundToPlay& sound) {
    stopPlaying();
    failedEarly = false;
    std::string host;
    if (sound.kind == SoundToPlay::Nothing || !hostPath(dos, sound.path, host)) return false;
    const int samples = sound.kind == SoundToPlay::WavFile
                            ? startConverting(dos, shell, sound.path)
                            : samplesInMemory(host, sound.offset, sound.length);
    if (samples < 0) return false;
    const bool started = spawnPlayer(samples);
    close(samples);
    if (!started) stopPlaying();  // the converter, with nobody to take its samples
    return started;
}

void stopPlaying() {
    const pid_t player = playerChild, converter = converterChild;
    if (player > 0) kill(-player, SIGKILL);
    if (converter > 0) kill(-converter, SIGKILL);
    if (player > 0) reapPlayer(true);
    if (converter > 0) reapConverter(true);
}

bool isPlaying() {
    if (converterChild > 0) reapConverter(false);
    if (playerChild > 0) reapPlayer(false);
    return playerChild > 0;
}

bool playerFailed() {
    isPlaying();
    const bool failed = failedEarly;
    failedEarly = false;
    return failed;
}

bool playerStarting() {
    return isPlaying() && inFirstMoments();
}

void waitForPlayer(int milliseconds) {
    if (playerChild <= 0) return;
    if (exitHandle < 0) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return;
    }
    // The converter too: a conversion that fails is told as soon as the player's failure.
    pollfd watched[2] = {{exitHandle, POLLIN, 0}, {converterHandle, POLLIN, 0}};
    poll(watched, 2, milliseconds);
}
