#include "host/child_guard.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int guardedCapacity = 64;

// The groups the guard is to end, in memory the program shares with every guard it forks: a
// start or an end is one store, with no message to send and no guard to wake. The guard reads
// the table once, when the program is gone; a guard started again after one died finds it
// as it is.
struct GuardedGroups {
    volatile sig_atomic_t group[guardedCapacity];
};
GuardedGroups* guarded = nullptr;

// The program's end of the guard's socket; the guard sees its end of file when the program
// is gone, whatever ended it. Close-on-exec, so that no child keeps the program alive in the
// guard's eyes. Nothing is ever sent on it.
volatile sig_atomic_t guardSocket = -1;
volatile sig_atomic_t guardPid = 0;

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
    for (;;) {
        char message = 0;
        ssize_t n = recv(3, &message, sizeof message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    for (int k = 0; k < guardedCapacity; ++k)
        if (const pid_t group = guarded->group[k]; group > 0) kill(-group, SIGKILL);
    _exit(0);
}

bool startGuard() {
    if (!guarded) {
        void* table = mmap(nullptr, sizeof(GuardedGroups), PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (table == MAP_FAILED) return false;
        guarded = static_cast<GuardedGroups*>(table);
    }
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

}  // namespace

bool readyChildGuard() {
    return guardSocket >= 0 || startGuard();
}

bool guardChildGroup(int pid) {
    if (pid <= 0 || !readyChildGuard()) return false;
    for (volatile sig_atomic_t& group : guarded->group)
        if (group == 0) {
            group = pid;
            return true;
        }
    return false;
}

void releaseChildGroup(int pid) {
    if (pid <= 0 || !guarded) return;
    for (volatile sig_atomic_t& group : guarded->group)
        if (group == pid) group = 0;
}

bool isChildGuard(int pid) {
    return pid > 0 && pid == guardPid;
}

void childGuardEnded() {
    if (guardSocket >= 0) close(guardSocket);
    guardSocket = -1;
    guardPid = 0;
}
