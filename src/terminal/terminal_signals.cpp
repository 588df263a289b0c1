#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/cleanup.h"
#include "terminal/terminal_mode.h"

volatile sig_atomic_t breakPending = 0;
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t suspendPending = 0;

namespace {

// What the signal handlers may touch.
int wakeReadEnd = -1;
int wakeWriteEnd = -1;
// Leaves the alternate screen, shows the cursor and resets attributes; set while full screen.
char resetBytes[256];
volatile sig_atomic_t resetLength = 0;

struct sigaction previousActions[NSIG];

void wake() {
    int saved = errno;
    if (wakeWriteEnd >= 0) {
        char byte = 0;
        ssize_t ignored = write(wakeWriteEnd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void onInterrupt(int) {
    breakPending = 1;
    wake();
}

void onResize(int) {
    resizePending = 1;
    wake();
}

// Ctrl+Z: the terminal is given back before the program stops, at its next step.
void onSuspend(int) {
    suspendPending = 1;
    wake();
}

void restoreFromSignal() {
    if (resetLength > 0) {
        ssize_t ignored = write(STDOUT_FILENO, resetBytes, static_cast<size_t>(resetLength));
        (void)ignored;
    }
    restoreStartMode();
}

void onFatal(int signal, siginfo_t* info, void*) {
    runCleanup();
    restoreFromSignal();
    sigaction(signal, &previousActions[signal], nullptr);
    // A fault comes back by itself when the instruction runs again (to a sanitizer's handler
    // if one was there); a sent signal has to be raised again.
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT || signal == SIGTERM ||
        signal == SIGHUP || signal == SIGQUIT)
        raise(signal);
}

}  // namespace

void installSignalHandlers() {
    int ends[2];
    if (pipe(ends) == 0) {
        for (int end : ends) {
            fcntl(end, F_SETFD, FD_CLOEXEC);
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        }
        wakeReadEnd = ends[0];
        wakeWriteEnd = ends[1];
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // Restarted so that file and child-process calls elsewhere never see EINTR.
    action.sa_flags = SA_RESTART;
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = onSuspend;
    sigaction(SIGTSTP, &action, nullptr);

    struct sigaction fatal;
    std::memset(&fatal, 0, sizeof fatal);
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_RESETHAND;
    fatal.sa_sigaction = onFatal;
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        sigaction(signal, &fatal, &previousActions[signal]);
}

int wakeUpFd() {
    return wakeReadEnd;
}

void drainWakeUps() {
    char drain[64];
    while (wakeReadEnd >= 0 && read(wakeReadEnd, drain, sizeof drain) > 0) {
    }
}

void stopUntilContinued(int signal, pid_t whom) {
    struct sigaction standard, ours;
    std::memset(&standard, 0, sizeof standard);
    sigemptyset(&standard.sa_mask);
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, &ours);
    sigset_t stop, previous;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    sigprocmask(SIG_UNBLOCK, &stop, &previous);
    kill(whom, signal);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    sigaction(signal, &ours, nullptr);
}

void setResetBytes(const std::string& bytes) {
    if (bytes.size() > sizeof resetBytes) return;
    std::memcpy(resetBytes, bytes.data(), bytes.size());
    resetLength = static_cast<sig_atomic_t>(bytes.size());
}

void clearResetBytes() {
    resetLength = 0;
}
