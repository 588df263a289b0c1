#include "host/orphans.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "host/child_guard.h"
#include "host/cleanup.h"

namespace {

// The main thread's list of children, kept open from the handler's installation on and read
// again from its start on each signal: a child's end then costs one read, not an open, a
// close and the program's own ids. A forked copy of the program lets it go and finds its own.
volatile sig_atomic_t childrenList = -1;
volatile sig_atomic_t ownSession = -1;

// "/proc/self/task/<pid>/children", built without the library's formatting, which a signal
// handler may not call. Orphans are adopted by the main thread, whose id is the program's.
void childrenListPath(char* path, size_t size) {
    const char head[] = "/proc/self/task/";
    const char tail[] = "/children";
    char digits[16];
    int count = 0;
    for (unsigned long id = static_cast<unsigned long>(getpid()); id > 0 && count < 16; id /= 10)
        digits[count++] = static_cast<char>('0' + id % 10);
    size_t at = 0;
    for (size_t k = 0; head[k] && at + 1 < size; ++k) path[at++] = head[k];
    while (count > 0 && at + 1 < size) path[at++] = digits[--count];
    for (size_t k = 0; tail[k] && at + 1 < size; ++k) path[at++] = tail[k];
    path[at] = '\0';
}

bool openChildrenList() {
    if (childrenList >= 0) return true;
    char path[64];
    childrenListPath(path, sizeof path);
    childrenList = open(path, O_RDONLY | O_CLOEXEC);
    if (ownSession < 0) ownSession = getsid(0);
    return childrenList >= 0;
}

void forgetChildrenListAfterFork() {
    if (childrenList >= 0) close(childrenList);
    childrenList = -1;
    ownSession = -1;
}

// The guard is nobody's to wait for but ours, and is never in the program's session: it is
// looked at without asking.
void lookAt(pid_t child) {
    if (child <= 0 || isChildProgram(child)) return;
    if (!isChildGuard(child)) {
        const pid_t session = getsid(child);
        if (session < 0 || session == ownSession) return;
    }
    if (waitpid(child, nullptr, WNOHANG) == child && isChildGuard(child)) childGuardEnded();
}

void onChildEnded(int) {
    reapAdoptedChildren();
}

}  // namespace

void reapAdoptedChildren() {
    const int saved = errno;
    if (!openChildrenList()) {
        errno = saved;
        return;
    }
    // The list comes a page at a time: a read that leaves room for more ids has read it all.
    char buffer[4096];
    constexpr ssize_t roomForMore = 64;
    pid_t child = 0;
    for (off_t at = 0;;) {
        ssize_t n = pread(childrenList, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += n;
        for (ssize_t k = 0; k < n; ++k) {
            if (buffer[k] >= '0' && buffer[k] <= '9') {
                child = child * 10 + (buffer[k] - '0');
                continue;
            }
            lookAt(child);
            child = 0;
        }
        if (n + roomForMore <= static_cast<ssize_t>(sizeof buffer)) break;
    }
    lookAt(child);
    errno = saved;
}

void reapAdoptedChildrenFromNowOn() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    pthread_atfork(nullptr, nullptr, forgetChildrenListAfterFork);
    openChildrenList();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    action.sa_handler = onChildEnded;
    sigaction(SIGCHLD, &action, nullptr);
    // A child that ended before (the guard, say) is looked at now, not at the next end.
    reapAdoptedChildren();
}
