#include "children/player.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
volatile sig_atomic_t playerChild = 0;
int exitHandle = -1;  // a process handle of the player, to wait for it with a timeout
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

bool spawnPlayer(const std::vector<std::string>& arguments, int input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Its messages would land on our screen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int started = startChild("", arguments, &actions, child);
    if (started == 0) {
        playerChild = child;
        exitHandle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        if (exitHandle >= 0) fcntl(exitHandle, F_SETFD, FD_CLOEXEC);
        startedAt = Clock::now();
    }
    posix_spawn_file_actions_destroy(&actions);
    return started == 0;
}

// Not reaped before it is forgotten: until then its id cannot go to another process.
void reap(pid_t child, bool wait) {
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
    if (ended.si_pid == 0) return;
    const bool failed = ended.si_code != CLD_EXITED || ended.si_status != 0;
    if (!wait && failed && Clock::now() - startedAt < firstMoments) failedEarly = true;
    // A player that is a wrapper leaves what it started: the sound goes with the whole group,
    // ended while the leader, not yet reaped, keeps the group's id from going to others.
    kill(-child, SIGKILL);
    forgetChild(child);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    endChildGroup(child);
    playerChild = 0;
    if (exitHandle >= 0) close(exitHandle);
    exitHandle = -1;
}

}  // namespace

bool startPlaying(const Dos& dos, const SoundToPlay& sound) {
    stopPlaying();
    failedEarly = false;
    std::string host;
    if (sound.kind == SoundToPlay::Nothing || !hostPath(dos, sound.path, host)) return false;
    if (sound.kind == SoundToPlay::WavFile)
        return spawnPlayer({"play", "-q", "-t", "wav", host}, -1);
    int samples = samplesInMemory(host, sound.offset, sound.length);
    if (samples < 0) return false;
    bool started = spawnPlayer({"play", "-q", "-t", "raw", "-r", "22050", "-e", "signed-integer",
                                "-b", "8", "-c", "1", "-"},
                               samples);
    close(samples);
    return started;
}

void stopPlaying() {
    const pid_t child = playerChild;
    if (child <= 0) return;
    kill(-child, SIGKILL);
    reap(child, true);
}

bool isPlaying() {
    if (playerChild > 0) reap(playerChild, false);
    return playerChild > 0;
}

bool playerFailed() {
    isPlaying();
    const bool failed = failedEarly;
    failedEarly = false;
    return failed;
}

bool playerStarting() {
    return isPlaying() && Clock::now() - startedAt < firstMoments;
}

void waitForPlayer(int milliseconds) {
    if (playerChild <= 0) return;
    if (exitHandle < 0) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return;
    }
    pollfd watched = {exitHandle, POLLIN, 0};
    poll(&watched, 1, milliseconds);
}
