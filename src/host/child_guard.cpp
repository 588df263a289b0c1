#include "host/child_guard.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace {

constexpr int guardedCapacity = 64;

// The program's end of the guard's socket; the guard sees its end of file when the program
// is gone, whatever ended it. Close-on-exec, so that no child keeps the program alive in the
// guard's eyes.
volatile sig_atomic_t guardSocket = -1;
volatile sig_atomic_t guardPid = 0;
// What the guard was told, to tell a guard started again after one died.
volatile sig_atomic_t guarded[guardedCapacity] = {};

void endGroups(const int32_t* groups) {
    for (int k = 0; k < guardedCapacity; ++k)
        if (groups[k] > 0) kill(-groups[k], SIGKILL);
}

void note(int32_t* groups, int32_t message) {
    for (int k = 0; k < guardedCapacity; ++k) {
        if (message > 0 && groups[k] == 0) {
            groups[k] = message;
            return;
        }
        if (message < 0 && groups[k] == -message) groups[k] = 0;
    }
}

[[noreturn]] void runGuard(int socket) {
    // Its own session: neither Ctrl+C nor Ctrl+Z nor a hangup of the terminal reaches it, so a
    // program killed while stopped is still seen to go.
    setsid();
    prctl(PR_SET_NAME, "quaverly-guard");
    // The program's handlers would run its cleanup here; they go before any signal is let in.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the program's stays open: no file, no lock, no pipe of a converter.
    if (socket != 3) {
        dup2(socket, 3);
        close(socket);
    }
    close_range(0, 2, 0);
    close_range(4, ~0U, 0);
    int32_t groups[guardedCapacity] = {};
    for (;;) {
        int32_t message = 0;
        ssize_t n = recv(3, &message, sizeof message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (n == sizeof message) note(groups, message);
    }
    endGroups(groups);
    _exit(0);
}

bool startGuard() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t guard = fork();
    if (guard == 0) {
        close(ends[0]);
        runGuard(ends[1]);
    }
    close(ends[1]);
    if (guard < 0) {
        close(ends[0]);
        return false;
    }
    guardPid = guard;
    guardSocket = ends[0];
    return true;
}

bool tell(int32_t message) {
    const int socket = guardSocket;
    if (socket < 0) return false;
    while (send(socket, &message, sizeof message, MSG_NOSIGNAL) < 0)
        if (errno != EINTR) return false;
    return true;
}

// A guard that died is replaced, and told every group again, this one included.
bool tellGuard(int32_t message) {
    if (tell(message)) return true;
    if (guardSocket >= 0) {
        close(guardSocket);
        guardSocket = -1;
    }
    if (!startGuard()) return false;
    for (volatile sig_atomic_t& group : guarded)
        if (group > 0 && !tell(group)) return false;
    return true;
}

}  // namespace

bool readyChildGuard() {
    return guardSocket >= 0 || startGuard();
}

bool guardChildGroup(int pid) {
    if (pid <= 0) return false;
    for (volatile sig_atomic_t& group : guarded)
        if (group == 0) {
            group = pid;
            if (tellGuard(pid)) return true;
            group = 0;
            return false;
        }
    return false;
}

void releaseChildGroup(int pid) {
    if (pid <= 0) return;
    bool known = false;
    for (volatile sig_atomic_t& group : guarded)
        if (group == pid) {
            group = 0;
            known = true;
        }
    const int saved = errno;
    if (known) tell(-pid);
    errno = saved;
}

bool isChildGuard(int pid) {
    return pid > 0 && pid == guardPid;
}
