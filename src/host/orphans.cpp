#include "host/orphans.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "host/cleanup.h"

namespace {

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

bool adopted(pid_t child, pid_t ownSession) {
    if (isChildProgram(child)) return false;
    const pid_t session = getsid(child);
    return session >= 0 && session != ownSession;
}

void onChildEnded(int) {
    reapAdoptedChildren();
}

}  // namespace

void reapAdoptedChildren() {
    const int saved = errno;
    char path[64];
    childrenListPath(path, sizeof path);
    const int list = open(path, O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        errno = saved;
        return;
    }
    const pid_t ownSession = getsid(0);
    char buffer[4096];
    pid_t child = 0;
    for (;;) {
        ssize_t n = read(list, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k) {
            if (buffer[k] >= '0' && buffer[k] <= '9') {
                child = child * 10 + (buffer[k] - '0');
                continue;
            }
            if (child > 0 && adopted(child, ownSession)) waitpid(child, nullptr, WNOHANG);
            child = 0;
        }
    }
    if (child > 0 && adopted(child, ownSession)) waitpid(child, nullptr, WNOHANG);
    close(list);
    errno = saved;
}

void reapAdoptedChildrenFromNowOn() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    action.sa_handler = onChildEnded;
    sigaction(SIGCHLD, &action, nullptr);
}
