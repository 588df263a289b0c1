#include "children/host_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "children/child_start.h"
#include "children/output_check.h"
#include "host/cleanup.h"

namespace {

// The converter's file on PATH as the spawn would find it, or "" to leave the search to it.
const std::string& converterOnPath(Shell& shell) {
    const char* variable = getenv("PATH");
    std::string key = shell.converter + '\n' + (variable ? variable : "");
    if (shell.converterPathFor == key &&
        (shell.converterPath.empty() || access(shell.converterPath.c_str(), X_OK) == 0))
        return shell.converterPath;
    shell.converterPathFor = key;
    shell.converterPath.clear();
    if (!variable || shell.converter.empty() || shell.converter.find('/') != std::string::npos)
        return shell.converterPath;
    std::string directories = variable;
    for (size_t start = 0; start <= directories.size();) {
        size_t end = std::min(directories.find(':', start), directories.size());
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + shell.converter;
        struct stat info;
        if (access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            shell.converterPath = candidate;
            break;
        }
        start = end + 1;
    }
    return shell.converterPath;
}

// The signals the terminal acts on (a break, a resize, a stop), held outside the waits.
constexpr int terminalSignals[] = {SIGINT, SIGWINCH, SIGTSTP};

void holdTerminalSignals(sigset_t& before) {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : terminalSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
}

void keepOutput(RunningCommand& running, const char* bytes, ssize_t n) {
    constexpr size_t kept = 65536;  // a runaway child does not fill the memory
    if (n > 0 && running.text.size() < kept) running.text.append(bytes, static_cast<size_t>(n));
}

bool hasExited(pid_t child) {
    siginfo_t ended;
    ended.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           ended.si_pid != 0;
}

}  // namespace

// Starts a host program with no input, its output and messages going into a pipe. The start
// is done by the starter thread; settleHostProgram tells how it went.
int startHostProgram(Shell& shell, const std::vector<std::string>& arguments,
                     RunningCommand& running) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return dosTooManyOpenFiles;
    running.start = startChildAside(converterOnPath(shell), arguments, -1, ends[1],
                                    commandsAtOnce(shell) < usableProcessors());
    running.output = ends[0];
    running.writeEnd = ends[1];
    return dosOk;
}

void settleHostProgram(RunningCommand& running) {
    if (!running.start) return;
    pid_t child = -1;
    const int started = awaitChildStart(*running.start, child);
    running.start.reset();
    if (started == 0) {
        running.child = child;
        return;
    }
    close(running.output);
    close(running.writeEnd);
    running.output = running.writeEnd = -1;
    running.code = started == ENOENT || started == EACCES ? dosFileNotFound : dosGeneralFailure;
    if (running.code == dosFileNotFound) running.text += "Bad command or file name\n";
    dropTemporaryOutput(running);
}

// Waits until the started program has exited, collecting its output and messages meanwhile;
// it is not reaped yet, so its group cannot have gone to others.
// The signals the terminal acts on are let through only inside the wait, so that a break
// that comes at any moment ends the wait (and the program, through the cleanup).
void awaitHostExit(Terminal& terminal, RunningCommand& running) {
    if (running.child <= 0 || running.exited) return;
    running.exited = true;
    char buffer[4096];
    sigset_t blocked;
    holdTerminalSignals(blocked);
    sigset_t inside = blocked;
    for (int signal : terminalSignals) sigdelset(&inside, signal);
    // Our write end keeps the pipe's end of file from waking us before the child's exit
    // does. Without a process handle the exit is looked for every few milliseconds.
    int exitHandle = static_cast<int>(syscall(SYS_pidfd_open, running.child, 0));
    int screenDue = terminal.presentProgress();
    int pipe = running.check.pipe;  // the converter's output, until it closes it
    for (;;) {
        pollfd watched[3] = {
            {running.output, POLLIN, 0}, {exitHandle, POLLIN, 0}, {pipe, POLLIN, 0}};
        int timeout = exitHandle >= 0 ? screenDue : (screenDue < 0 ? 20 : std::min(screenDue, 20));
        timespec wait = {timeout / 1000, (timeout % 1000) * 1000000L};
        int ready = ppoll(watched, 3, timeout < 0 ? nullptr : &wait, &inside);
        if (ready < 0) {
            if (errno != EINTR) break;
            terminal.present();
            screenDue = -1;
            continue;
        }
        if (ready == 0) {
            screenDue = terminal.presentProgress();
            if (exitHandle < 0 && hasExited(running.child)) break;
            continue;
        }
        bool busy = false;
        if (watched[2].revents) {
            if (!copyFromPipe(running.check)) pipe = -1;
            busy = true;
        }
        if (watched[0].revents & POLLIN) {
            keepOutput(running, buffer, read(running.output, buffer, sizeof buffer));
            busy = true;
        }
        if (!busy && (watched[1].revents || (exitHandle < 0 && hasExited(running.child)))) break;
    }
    if (exitHandle >= 0) close(exitHandle);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

bool exitedWell(int child) {
    siginfo_t ended;
    ended.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == child && ended.si_code == CLD_EXITED && ended.si_status == 0;
}

// Waits for the started program's own exit, then reaps it. What it started and left running
// is not waited for: the program goes on without it.
void waitHostProgram(Terminal& terminal, RunningCommand& running) {
    awaitHostExit(terminal, running);
    char buffer[4096];
    sigset_t blocked;
    holdTerminalSignals(blocked);
    // Not reaped yet, so its group cannot have gone to others: everything it started ends
    // before its output is used.
    kill(-running.child, SIGKILL);
    int status = 0;
    while (waitpid(running.child, &status, 0) < 0 && errno == EINTR) {
    }
    awaitKilledChildGroup(running.child);
    forgetChild(running.child);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    // What it printed until then; a process that escaped the group may hold the pipe open.
    close(running.writeEnd);
    fcntl(running.output, F_SETFL, fcntl(running.output, F_GETFL) | O_NONBLOCK);
    for (;;) {
        ssize_t n = read(running.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        keepOutput(running, buffer, n);
    }
    close(running.output);
    copyRestOfPipe(running.check);
    running.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (running.exitStatus != 0) running.code = dosGeneralFailure;
    // Past a file-size limit, the stand-in for a full disk, the converter is killed.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        running.code = dosDiskFull;
        running.cause = dosErrorText(dosDiskFull);
    }
    running.child = 0;
    running.output = running.writeEnd = -1;
}
