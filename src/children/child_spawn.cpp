#include "children/child_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "host/child_guard.h"

extern char** environ;

namespace {

// What the child needs, made ready by the program: between its start and its exec the child
// shares the program's memory and may only make system calls.
struct SpawnPlan {
    const char* const* paths = nullptr;  // tried in turn, as a search of PATH does
    size_t pathCount = 0;
    char* const* argv = nullptr;
    int files[3] = {-1, -1, -1};
    volatile sig_atomic_t* place = nullptr;
    pid_t parent = 0;
    int error = 0;
};

// The kernel's own form of a signal action, for SIG_DFL.
struct KernelAction {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
};

// Raw system calls only: the library's wrappers (and a sanitizer's) keep state of their own.
__attribute__((no_sanitize("address", "undefined"))) int runChildSide(void* shared) {
    SpawnPlan& plan = *static_cast<SpawnPlan*>(shared);
    // The program's handlers must not run here, in its memory: every signal was held by the
    // program before the start, and each goes back to its default before any is let in. The
    // C library's own two (32 and 33) are never sent to another process.
    const KernelAction standard = {nullptr, 0, nullptr, 0};
    for (long signal = 1; signal <= 64; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP && signal != 32 && signal != 33)
            syscall(SYS_rt_sigaction, signal, &standard, nullptr, sizeof standard.mask);
    syscall(SYS_setsid);
    if (plan.place) fillGuardPlace(plan.place, static_cast<int>(syscall(SYS_getpid)));
    // A program killed before the store was seen by its guard is no longer our parent.
    if (syscall(SYS_getppid) != plan.parent) {
        plan.error = ECANCELED;
        syscall(SYS_exit_group, 127);
    }
    for (long fd = 0; fd < 3; ++fd) {
        if (plan.files[fd] == fd)
            syscall(SYS_fcntl, fd, F_SETFD, 0);
        else
            syscall(SYS_dup2, plan.files[fd], fd);
    }
    const unsigned long none = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    int error = ENOENT;
    bool denied = false;
    for (size_t k = 0; k < plan.pathCount; ++k) {
        syscall(SYS_execve, plan.paths[k], plan.argv, environ);
        error = errno;
        if (error == EACCES) denied = true;
        if (error != ENOENT && error != ENOTDIR && error != EACCES && error != ESTALE &&
            error != ENODEV && error != ETIMEDOUT)
            break;
    }
    plan.error = denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error;
    syscall(SYS_exit_group, 127);
    return 127;
}

// Where the child's program is looked for: the file given, else each directory of PATH.
std::vector<std::string> candidatesFor(const std::string& program, const std::string& name) {
    if (!program.empty()) return {program};
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return {name};
    const char* variable = getenv("PATH");
    const std::string directories = variable ? variable : "/bin:/usr/bin";
    std::vector<std::string> paths;
    for (size_t start = 0; start <= directories.size();) {
        const size_t end = std::min(directories.find(':', start), directories.size());
        const std::string directory = directories.substr(start, end - start);
        paths.push_back((directory.empty() ? "." : directory) + "/" + name);
        start = end + 1;
    }
    return paths;
}

int nullDevice(int flags) {
    static const int reading = open("/dev/null", O_RDONLY | O_CLOEXEC);
    static const int writing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return flags == O_RDONLY ? reading : writing;
}

}  // namespace

int spawnChild(const std::string& program, const std::vector<std::string>& arguments,
               const ChildFiles& files, volatile sig_atomic_t* place, pid_t& child) {
    child = -1;
    if (arguments.empty()) return EINVAL;
    const std::vector<std::string> candidates = candidatesFor(program, arguments[0]);
    std::vector<const char*> paths;
    for (const std::string& path : candidates) paths.push_back(path.c_str());
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    SpawnPlan plan;
    plan.paths = paths.data();
    plan.pathCount = paths.size();
    plan.argv = argv.data();
    plan.files[0] = files.input >= 0 ? files.input : nullDevice(O_RDONLY);
    plan.files[1] = files.output >= 0 ? files.output : nullDevice(O_WRONLY);
    plan.files[2] = files.messages >= 0 ? files.messages : nullDevice(O_WRONLY);
    for (int fd : plan.files)
        if (fd < 0) return EMFILE;
    plan.place = place;
    plan.parent = getpid();

    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // The program waits (CLONE_VFORK) until the child has called exec or ended, so the child
    // may use this stack.
    alignas(16) static thread_local char stack[32768];
    const int saved = errno;
    const pid_t started =
        clone(runChildSide, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int error = started < 0 ? errno : plan.error;
    errno = saved;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started > 0 && error != 0) {
        while (waitpid(started, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (error != 0) return error;
    child = started;
    return 0;
}
