#include "host/child_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr int guardedCapacity = 64;

// The groups the guard is to end, in memory the program shares with every guard it forks: a
// start or an end is one store, with no message to send and no guard to wake. The guard reads
// the table when the program is gone, and again once its children are handed on; a guard
// started again after one died finds it as it is.
struct GuardedGroups {
    volatile sig_atomic_t group[guardedCapacity];
};
GuardedGroups* guarded = nullptr;

// The program's end of the guard's socket; the guard sees its end of file when the program
// is gone, whatever ended it. Close-on-exec, so that no child keeps the program alive in the
// guard's eyes. Nothing is ever sent on it.
volatile sig_atomic_t guardSocket = -1;
volatile sig_atomic_t guardPid = 0;

// What the guard holds open for the program (keepOpenInGuard).
constexpr int keptCapacity = 4;
int kept[keptCapacity] = {-1, -1, -1, -1};

// One byte on the socket, with room for the descriptor it carries.
struct CarriedByte {
    char byte = 0;
    iovec data = {&byte, 1};
    alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    CarriedByte() {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = room;
        message.msg_controllen = sizeof room;
    }
    CarriedByte(const CarriedByte&) = delete;
    CarriedByte& operator=(const CarriedByte&) = delete;
};

// Hands a descriptor to the running guard with one byte that carries it.
void sendToGuard(int fd) {
    CarriedByte sent;
    cmsghdr* carried = CMSG_FIRSTHDR(&sent.message);
    carried->cmsg_level = SOL_SOCKET;
    carried->cmsg_type = SCM_RIGHTS;
    carried->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(carried), &fd, sizeof fd);
    sendmsg(guardSocket, &sent.message, MSG_NOSIGNAL);
}

// Keeps the socket and the descriptors held for the program, each under its own number, and
// closes the rest. Moving them would take free numbers that a low limit on descriptors may not
// give (a socket lost so would read as the program's end, and end every converter).
void keepOnlyOwnDescriptors(int socket) {
    int wanted[1 + keptCapacity] = {socket};
    int count = 1;
    for (int fd : kept)
        if (fd >= 0) wanted[count++] = fd;
    for (int k = 1; k < count; ++k)
        for (int j = k; j > 0 && wanted[j - 1] > wanted[j]; --j)
            std::swap(wanted[j - 1], wanted[j]);
    unsigned next = 0;
    for (int k = 0; k < count; ++k) {
        const unsigned fd = static_cast<unsigned>(wanted[k]);
        if (fd > next) close_range(next, fd - 1, 0);
        next = fd + 1;
    }
    close_range(next, ~0U, 0);
}

void endGuardedGroups() {
    for (int k = 0; k < guardedCapacity; ++k)
        if (const pid_t group = guarded->group[k]; group > 0) kill(-group, SIGKILL);
}

// Until the program's children have been handed on to another parent, which the kernel does
// for all of them at once, after the program's descriptors are closed.
void awaitHandOver(pid_t program) {
    for (int wait = 0; wait < 20000 && getppid() == program; ++wait) usleep(100);
    // The hand-over holds the process table's lock, which a signal to a group waits for.
    kill(0, 0);
}

[[noreturn]] void runGuard(int socket, pid_t program) {
    // Its own session: neither Ctrl+C nor Ctrl+Z nor a hangup of the terminal reaches it, so a
    // program killed while stopped is still seen to go.
    setsid();
    prctl(PR_SET_NAME, "quaverly-guard");
    // The program's handlers would run its cleanup here; they go before any signal is let in.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of the program's stays open: no file, no lock, no pipe of a converter; only
    // what it asked the guard to hold.
    keepOnlyOwnDescriptors(socket);
    for (;;) {
        // A byte carries a descriptor to hold; it stays open until the guard ends.
        CarriedByte received;
        ssize_t n = recvmsg(socket, &received.message, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    endGuardedGroups();
    // A child starting now filled in its place before it checked that the program is still
    // its parent: once the program's children have all been handed on, its place is seen.
    awaitHandOver(program);
    endGuardedGroups();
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
    const pid_t program = getpid();
    const pid_t guard = fork();
    if (guard == 0) {
        close(ends[0]);
        runGuard(ends[1], program);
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
        if (group == pid) return true;
    volatile sig_atomic_t* place = reserveGuardPlace();
    if (place) *place = pid;
    return place != nullptr;
}

volatile sig_atomic_t* reserveGuardPlace() {
    if (!readyChildGuard()) return nullptr;
    // Taken, though not yet a group: the guard passes it over. Either thread may take one.
    for (volatile sig_atomic_t& group : guarded->group) {
        sig_atomic_t free = 0;
        if (__atomic_compare_exchange_n(&group, &free, -1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return &group;
    }
    return nullptr;
}

void freeGuardPlace(volatile sig_atomic_t* place) {
    if (place) *place = 0;
}

void releaseChildGroup(int pid) {
    if (pid <= 0 || !guarded) return;
    for (volatile sig_atomic_t& group : guarded->group)
        if (group == pid) group = 0;
}

void keepOpenInGuard(int fd) {
    for (int& slot : kept)
        if (slot < 0) {
            slot = fd;
            // A guard started later gets it with the others at its start.
            if (guardSocket >= 0) sendToGuard(fd);
            return;
        }
}

void letGuardFreeAtTheEnd(const char* path, int64_t roomToSpare) {
    if (guardSocket < 0) return;
    const int file = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return;
    struct statvfs disk;
    if (fstatvfs(file, &disk) == 0 &&
        static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize) >= roomToSpare)
        sendToGuard(file);
    close(file);
}

void forgetKeptInGuard(int fd) {
    for (int& slot : kept)
        if (slot == fd) slot = -1;
}

bool isChildGuard(int pid) {
    return pid > 0 && pid == guardPid;
}

void childGuardEnded() {
    if (guardSocket >= 0) close(guardSocket);
    guardSocket = -1;
    guardPid = 0;
}
