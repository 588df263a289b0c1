#include "host/cleanup.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/child_guard.h"
#include "host/journal.h"

namespace {

enum : int { slotFree = 0, slotTemporary = 1, slotRestore = 2 };

constexpr int cleanupEntryCount = 128;
constexpr size_t pathCapacity = 4096;

// No initialisers: the table is zero (every slot free) from the start, where a constructor
// would write all 128 of its 8 KiB entries, a page fault each, before main.
struct CleanupSlot {
    volatile sig_atomic_t kind;
    char from[pathCapacity];
    char to[pathCapacity];
};

CleanupSlot slots[cleanupEntryCount];
// Slots at and past this were never claimed; the cleanup reads no further.
volatile sig_atomic_t slotsTouched = 0;
volatile sig_atomic_t childPrograms[maxChildPrograms] = {};
bool exitHookInstalled = false;
// Lock-free, so that signal handlers may use them.
std::atomic<bool> childStarting{false};
std::atomic<int> childStartsHeld{0};
std::atomic<unsigned> cleanups{0};
volatile sig_atomic_t startsHeldForStop = 0;  // by a SIGSTOP to the children, until their SIGCONT

// Async-signal-safe: no start begins from now on, and one under way is registered.
void holdChildStarts() {
    childStartsHeld.fetch_add(1);
    while (childStarting.load()) sched_yield();
}

void releaseChildStarts() {
    childStartsHeld.fetch_sub(1);
}

void runCleanupAtExit() {
    runCleanup();
}

// A free slot holding the paths, or -1; not yet in the journal.
int claimSlot(int kind, const std::string& from, const std::string& to) {
    if (from.empty() || from.size() >= pathCapacity || to.size() >= pathCapacity) return -1;
    if (!exitHookInstalled) exitHookInstalled = std::atexit(runCleanupAtExit) == 0;
    for (int id = 0; id < cleanupEntryCount; ++id) {
        if (slots[id].kind != slotFree) continue;
        if (id >= slotsTouched) slotsTouched = id + 1;
        std::memcpy(slots[id].from, from.c_str(), from.size() + 1);
        std::memcpy(slots[id].to, to.c_str(), to.size() + 1);
        // A signal handler must never see the kind before the paths.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[id].kind = kind;
        return id;
    }
    return -1;
}

int claim(int kind, const std::string& from, const std::string& to, bool madeNew = false) {
    const int id = claimSlot(kind, from, to);
    if (id >= 0) journalRegistration(id, slots[id].from, slots[id].to, madeNew);
    return id;
}

}  // namespace

int registerTemporary(const std::string& hostPath) {
    return claim(slotTemporary, hostPath, "");
}

int registerNewTemporary(const std::string& hostPath) {
    return claim(slotTemporary, hostPath, "", true);
}

bool registerTemporaries(const std::string& first, const std::string& second, int& firstId,
                         int& secondId) {
    firstId = claimSlot(slotTemporary, first, "");
    secondId = firstId < 0 ? -1 : claimSlot(slotTemporary, second, "");
    if (secondId < 0) {
        if (firstId >= 0) slots[firstId].kind = slotFree;
        firstId = -1;
        return false;
    }
    journalTemporaries(firstId, slots[firstId].from, secondId, slots[secondId].from);
    return true;
}

int registerRestore(const std::string& fromHostPath, const std::string& toHostPath) {
    if (toHostPath.empty()) return -1;
    return claim(slotRestore, fromHostPath, toHostPath);
}

void unregisterCleanup(int id) {
    unregisterCleanups(&id, 1);
}

void unregisterCleanups(const int* ids, int count) {
    for (int k = 0; k < count; ++k)
        if (ids[k] >= 0 && ids[k] < cleanupEntryCount) slots[ids[k]].kind = slotFree;
    journalUnregistrations(ids, count);
}

const char* temporaryPath(int id) {
    if (id < 0 || id >= cleanupEntryCount || slots[id].kind != slotTemporary) return nullptr;
    return slots[id].from;
}

bool registerChild(int pid) {
    // What a child leaves behind when it ends comes to us, so that its end can be waited for.
    static bool adopting = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)adopting;
    for (volatile sig_atomic_t& child : childPrograms)
        if (child == 0) {
            child = pid;
            // Without a guard the group still ends with every end but a SIGKILL.
            guardChildGroup(pid);
            return true;
        }
    return false;
}

void forgetChild(int pid) {
    for (volatile sig_atomic_t& child : childPrograms)
        if (child == pid) {
            child = 0;
            releaseChildGroup(pid);
        }
}

bool isChildProgram(int pid) {
    for (volatile sig_atomic_t& child : childPrograms)
        if (child == pid) return true;
    return false;
}

int childProgramsRunning() {
    int running = 0;
    for (volatile sig_atomic_t& child : childPrograms) running += child != 0;
    return running;
}

void signalChildren(int signal) {
    if (!startsHeldForStop) holdChildStarts();
    for (volatile sig_atomic_t& child : childPrograms)
        if (pid_t running = child; running > 0) kill(-running, signal);
    startsHeldForStop = signal == SIGSTOP;
    if (!startsHeldForStop) releaseChildStarts();
}

unsigned childStartEpoch() {
    return cleanups.load();
}

bool beginChildStart(unsigned epoch) {
    // A process forked meanwhile has no starting thread: none of its starts is under way.
    static const bool forkNoticed =
        pthread_atfork(nullptr, nullptr, [] { childStarting.store(false); }) == 0;
    (void)forkNoticed;
    const timespec pause = {0, 100000};
    for (;;) {
        childStarting.store(true);
        if (cleanups.load() != epoch) {
            childStarting.store(false);
            return false;
        }
        if (childStartsHeld.load() == 0) return true;
        childStarting.store(false);
        nanosleep(&pause, nullptr);
    }
}

void endChildStart() {
    childStarting.store(false);
}

// Async-signal-safe: the cleanup calls it from signal handlers.
void endChildGroup(int pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    awaitKilledChildGroup(pid);
}

// Async-signal-safe too.
void awaitKilledChildGroup(int pid) {
    if (pid <= 0) return;
    // A process that ignores the kill cannot exist, but one that an init never reaps can:
    // after two seconds the program goes on.
    const timespec pause = {0, 2000000};
    for (int k = 0; k < 1000 && kill(-pid, 0) == 0; ++k) {
        while (waitpid(-pid, nullptr, WNOHANG) > 0) {
        }
        if (kill(-pid, 0) != 0) break;
        nanosleep(&pause, nullptr);
    }
}

void runCleanup() {
    // Starts asked for before the cleanup never happen, and one under way is waited for.
    cleanups.fetch_add(1);
    holdChildStarts();
    for (volatile sig_atomic_t& child : childPrograms)
        if (pid_t running = child; running > 0) kill(-running, SIGKILL);
    for (volatile sig_atomic_t& child : childPrograms)
        if (pid_t ended = child; ended > 0) {
            while (waitpid(ended, nullptr, 0) < 0 && errno == EINTR) {
            }
            endChildGroup(ended);
            child = 0;
            releaseChildGroup(ended);
        }
    // Temporaries go first: a restored file may come back under a temporary's name.
    const int touched = slotsTouched;
    for (int id = 0; id < touched; ++id)
        if (slots[id].kind == slotTemporary) {
            unlink(slots[id].from);
            slots[id].kind = slotFree;
        }
    bool everythingBack = true;
    for (int id = 0; id < touched; ++id)
        if (slots[id].kind == slotRestore) {
            // A file that is not aside was never moved, or is back already.
            if (rename(slots[id].from, slots[id].to) != 0 && errno != ENOENT)
                everythingBack = false;
            slots[id].kind = slotFree;
        }
    endJournalAfterCleanup(everythingBack);
    releaseChildStarts();
}

void addFatalSignals(sigset_t& set) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) sigaddset(&set, signal);
}

FatalSignalsHeld::FatalSignalsHeld() {
    sigset_t fatal;
    sigemptyset(&fatal);
    addFatalSignals(fatal);
    sigprocmask(SIG_BLOCK, &fatal, &previous);
}

FatalSignalsHeld::~FatalSignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}
