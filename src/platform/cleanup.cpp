/*
 * Keeps fixed tables of files to delete, files to rename back and child processes to kill, and
 * works through them in runCleanup, at exit or on a direct call. The tables are static arrays, so
 * the cleanup allocates nothing and can run inside a signal handler. An entry counts as soon as
 * its kind or pid is non-zero, which is why that value is written last and cleared to release it.
 */
#include "platform/cleanup.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

enum : int { slotFree = 0, slotTemporary = 1, slotRestore = 2 };

constexpr int cleanupEntryCount = 128;
constexpr size_t pathCapacity = 4096;

// The paths mean something only while kind is not slotFree.
struct CleanupSlot {
    volatile sig_atomic_t kind = slotFree;
    char from[pathCapacity];
    char to[pathCapacity];
};

CleanupSlot slots[cleanupEntryCount];
volatile sig_atomic_t childPrograms[maxChildPrograms] = {};
// Stays false when atexit refuses the hook, so the next claim tries again.
bool exitHookInstalled = false;

void runCleanupAtExit() {
    runCleanup();
}

int claim(int kind, const std::string& from, const std::string& to) {
    // The terminator must fit too, so the longest path taken has 4095 bytes.
    if (from.empty() || from.size() >= pathCapacity || to.size() >= pathCapacity) return -1;
    if (!exitHookInstalled) exitHookInstalled = std::atexit(runCleanupAtExit) == 0;
    for (int id = 0; id < cleanupEntryCount; ++id) {
        if (slots[id].kind != slotFree) continue;
        std::memcpy(slots[id].from, from.c_str(), from.size() + 1);
        std::memcpy(slots[id].to, to.c_str(), to.size() + 1);
        // A signal handler must never see the kind before the paths.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[id].kind = kind;
        return id;
    }
    return -1;
}

}  // namespace

int registerTemporary(const std::string& hostPath) {
    return claim(slotTemporary, hostPath, "");
}

int registerRestore(const std::string& fromHostPath, const std::string& toHostPath) {
    if (toHostPath.empty()) return -1;
    return claim(slotRestore, fromHostPath, toHostPath);
}

void unregisterCleanup(int id) {
    // An id of -1 from a failed registration is ignored. The old paths stay until the slot is
    // claimed again.
    if (id >= 0 && id < cleanupEntryCount) slots[id].kind = slotFree;
}

bool registerChild(int pid) {
    for (volatile sig_atomic_t& child : childPrograms)
        if (child == 0) {
            child = pid;
            return true;
        }
    return false;
}

void forgetChild(int pid) {
    for (volatile sig_atomic_t& child : childPrograms)
        if (child == pid) child = 0;
}

void signalChildren(int signal) {
    // The pid is copied before the test: a handler could clear the entry in between, and kill with
    // pid 0 would signal the program's own process group.
    for (volatile sig_atomic_t& child : childPrograms)
        if (pid_t running = child; running > 0) kill(running, signal);
}

void runCleanup() {
    for (volatile sig_atomic_t& child : childPrograms)
        if (child > 0) kill(child, SIGKILL);
    // Waiting starts only after all have been sent SIGKILL, so they end side by side. Once a child
    // is reaped, it can no longer write over the files handled below.
    for (volatile sig_atomic_t& child : childPrograms)
        if (pid_t ended = child; ended > 0) {
            // Cleared before the wait, so a cleanup that interrupts this one does not signal or
            // wait for the same pid.
            child = 0;
            while (waitpid(ended, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    // Temporaries go first: a restored file may come back under a temporary's name.
    for (CleanupSlot& slot : slots)
        if (slot.kind == slotTemporary) {
            unlink(slot.from);
            slot.kind = slotFree;
        }
    for (CleanupSlot& slot : slots)
        if (slot.kind == slotRestore) {
            rename(slot.from, slot.to);
            slot.kind = slotFree;
        }
}
