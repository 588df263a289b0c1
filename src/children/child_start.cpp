#include "children/child_start.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include "host/child_guard.h"
#include "host/cleanup.h"
#include "host/orphans.h"

extern char** environ;

int startChild(const std::string& program, const std::vector<std::string>& arguments,
               const posix_spawn_file_actions_t* actions, pid_t& child) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child starts with default signal handling, whatever the program set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    reapAdoptedChildrenFromNowOn();
    readyChildGuard();
    // A signal must not come between the start and the registration, or the cleanup would
    // miss the child (and the reaper of orphans would take it for one), and a stop would
    // leave it running while the program is stopped. The fatal signals and these are held in
    // one change of the mask.
    sigset_t held, before;
    sigemptyset(&held);
    addFatalSignals(held);
    for (int signal : {SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
    child = -1;
    int started =
        program.empty()
            ? posix_spawnp(&child, argv[0], actions, &attributes, argv.data(), environ)
            : posix_spawn(&child, program.c_str(), actions, &attributes, argv.data(), environ);
    if (started == 0 && !registerChild(child)) {
        // Never left running unregistered: the cleanup would miss it.
        kill(-child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        endChildGroup(child);
        started = EAGAIN;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    posix_spawnattr_destroy(&attributes);
    return started;
}
