// The children's guard and the reaper of orphans, in a process of their own that stands in for
// the program: it starts child groups as the converters are started (a session each,
// registered with SIGCHLD held) and waits for them itself.

#include "host/child_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "children/child_start.h"
#include "host/cleanup.h"
#include "host/orphans.h"
#include "support/platform_support.h"
#include "support/processes.h"

extern char** environ;

namespace {

std::string nameOf(int pid) {
    return readHostText("/proc/" + std::to_string(pid) + "/comm");
}

int guardOf(int program) {
    for (int child : childrenOf(program))
        if (nameOf(child) == "quaverly-guard\n") return child;
    return 0;
}

bool groupGone(int leader) {
    return kill(-leader, 0) != 0 && errno == ESRCH;
}

// As a converter is started: its own session, registered before any signal comes in.
pid_t startRegistered(const std::vector<const char*>& command) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGCHLD);
    sigprocmask(SIG_BLOCK, &held, &before);
    std::vector<char*> argv;
    for (const char* word : command) argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ) != 0 ||
        !registerChild(child))
        child = -1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    posix_spawnattr_destroy(&attributes);
    return child;
}

// The stand-in program: on each byte from the test it starts a sleeper's group and reports
// its id; it ends when the test's end closes.
[[noreturn]] void runStandIn(int commands, int report) {
    reapAdoptedChildrenFromNowOn();
    for (;;) {
        char command = 0;
        const ssize_t n = read(commands, &command, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(0);
        const pid_t child = startRegistered({"sleep", "60"});
        while (write(report, &child, sizeof child) < 0 && errno == EINTR) {
        }
    }
}

struct StandIn {
    pid_t pid = -1;
    int commands = -1, report = -1;

    // descriptors: a limit on the stand-in's open descriptors, or 0 for the test's own.
    explicit StandIn(rlim_t descriptors = 0) {
        int toIt[2], fromIt[2];
        if (pipe(toIt) != 0 || pipe(fromIt) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(toIt[1]);
            close(fromIt[0]);
            const rlimit limit{descriptors, descriptors};
            if (descriptors > 0 && setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(1);
            runStandIn(toIt[0], fromIt[1]);
        }
        close(toIt[0]);
        close(fromIt[1]);
        commands = toIt[1];
        report = fromIt[0];
    }
    ~StandIn() {
        if (commands >= 0) close(commands);
        if (report >= 0) close(report);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t startGroup() {
        pid_t child = -1;
        if (write(commands, "s", 1) != 1 || read(report, &child, sizeof child) != sizeof child)
            return -1;
        return child;
    }
};

// A guard that dies is reaped, and the next start brings another, which knows of the groups
// started before it: a SIGKILL of the program still ends them all.
TEST(ChildGuard, AGuardThatDiesIsReplacedAndStillEndsEveryGroupWithTheProgram) {
    // What the stand-in leaves when it is killed comes here, to be reaped.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    StandIn program;
    ASSERT_GT(program.pid, 0);
    const pid_t first = program.startGroup();
    ASSERT_GT(first, 0);
    int oldGuard = 0;  // named once it runs
    ASSERT_TRUE(eventually([&] { return (oldGuard = guardOf(program.pid)) > 0; }));
    ASSERT_EQ(kill(oldGuard, SIGKILL), 0);
    EXPECT_TRUE(eventually([&] {
        for (int child : childrenOf(program.pid))
            if (child == oldGuard) return false;
        return true;
    })) << "the dead guard is left a zombie";
    const pid_t second = program.startGroup();
    ASSERT_GT(second, 0);
    EXPECT_TRUE(eventually([&] { return guardOf(program.pid) > 0; })) << "no guard again";
    EXPECT_NE(guardOf(program.pid), oldGuard);
    ASSERT_FALSE(groupGone(first));
    ASSERT_FALSE(groupGone(second));

    kill(program.pid, SIGKILL);
    waitpid(program.pid, nullptr, 0);
    program.pid = -1;
    EXPECT_TRUE(eventually([&] {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return groupGone(first) && groupGone(second);
    })) << "a group started before the guard died lives on";
}

// Converters that end at once, each leaving a process of another session behind for the
// program to adopt: every converter's status comes to the program that waits for it, never to
// the reaper, and every adopted process is reaped when it ends.
TEST(AdoptedOrphans, TheReaperNeverTakesTheStatusOfAChildTheProgramWaitsFor) {
    const pid_t program = fork();
    if (program == 0) {
        reapAdoptedChildrenFromNowOn();
        int wrong = 0;
        for (int round = 0; round < 25; ++round) {
            std::vector<pid_t> started;
            for (int k = 0; k < 4; ++k)
                started.push_back(
                    startRegistered({"sh", "-c", "setsid sleep 0.01 </dev/null & exit 3"}));
            for (pid_t child : started) {
                int status = 0;
                pid_t got = -1;
                while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
                }
                if (got != child || !WIFEXITED(status) || WEXITSTATUS(status) != 3) ++wrong;
                forgetChild(child);
            }
        }
        // Until the adopted sleepers have ended: none of them is left a zombie.
        const bool reaped = eventually([] {
            for (int child : childrenOf(getpid()))
                if (nameOf(child) != "quaverly-guard\n" || stateOf(child) == 'Z') return false;
            return true;
        });
        _exit(wrong == 0 && reaped ? 0 : wrong > 0 ? 1 : 2);
    }
    ASSERT_GT(program, 0);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a converter's status was taken; 2: a zombie is left";
}

std::vector<std::string> descriptorsOf(int pid) {
    std::vector<std::string> found;
    for (int fd = 0; fd < 64; ++fd) {
        char target[256];
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0) found.push_back(std::to_string(fd) + " " + std::string(target, n));
    }
    return found;
}

// The guard holds the descriptors the program asks it to (an inotify instance, whose last close
// would hold up the program's exit), before and after its start, and nothing else of the
// program's: no pipe, no lock.
TEST(ChildGuard, HoldsWhatTheProgramHandsItAndNothingElse) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t program = fork();
    if (program == 0) {
        close(report[0]);
        int unrelated[2];
        if (pipe(unrelated) != 0) _exit(1);
        keepOpenInGuard(inotify_init1(IN_CLOEXEC));
        if (!readyChildGuard()) _exit(1);
        keepOpenInGuard(inotify_init1(IN_CLOEXEC));
        const char ready = 'r';
        if (write(report[1], &ready, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(report[1]);
    char ready = 0;
    ASSERT_EQ(read(report[0], &ready, 1), 1);
    close(report[0]);
    // Until the guard has settled (it sheds the program's descriptors after its start, and
    // the second comes through its socket): its socket and the two instances, nothing else.
    int guard = 0;
    std::vector<std::string> held;
    EXPECT_TRUE(eventually([&] {
        guard = guardOf(program);
        held = guard ? descriptorsOf(guard) : std::vector<std::string>{};
        int sockets = 0, notices = 0;
        for (const std::string& fd : held) {
            sockets += fd.find(" socket:") != std::string::npos;
            notices += fd.find("inotify") != std::string::npos;
        }
        return held.size() == 3 && sockets == 1 && notices == 2;
    })) << ::testing::PrintToString(held);
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    // A test before this one may have made this process the subreaper that the guard comes to.
    EXPECT_TRUE(eventually([&] { return kill(guard, 0) != 0 || stateOf(guard) == 'Z'; }))
        << "the guard outlived the program";
    waitpid(guard, nullptr, WNOHANG);
}

// Under a limit of 256 open descriptors (the guard keeps its socket where it is, with no number
// to find above the limit): the guard lets a converter's group run while the program lives,
// and ends it when the program dies.
TEST(ChildGuard, ALowLimitOnDescriptorsLeavesTheGuardWorking) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    StandIn program(256);
    ASSERT_GT(program.pid, 0);
    const pid_t group = program.startGroup();
    ASSERT_GT(group, 0);
    // Until the guard has shed the program's descriptors, keeping its socket, or the group
    // is gone (a guard that lost its socket takes that for the program's end).
    std::vector<std::string> held;
    EXPECT_TRUE(eventually([&] {
        const int guard = guardOf(program.pid);
        held = guard ? descriptorsOf(guard) : std::vector<std::string>{};
        return groupGone(group) || stateOf(group) == 'Z' ||
               (held.size() == 1 && held[0].find(" socket:") != std::string::npos);
    })) << ::testing::PrintToString(held);
    ASSERT_FALSE(groupGone(group) || stateOf(group) == 'Z')
        << "the guard ended a converter of a living program";

    kill(program.pid, SIGKILL);
    waitpid(program.pid, nullptr, 0);
    program.pid = -1;
    EXPECT_TRUE(eventually([&] {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return groupGone(group);
    })) << "the group outlived the program";
}

// The live children (orphans adopted included) whose command line is exactly these words.
std::vector<int> processesRunning(const std::vector<std::string>& words) {
    std::string wanted;
    for (const std::string& word : words) wanted += word + '\0';
    std::vector<int> found;
    for (int pid : childrenOf(getpid()))
        if (readHostText("/proc/" + std::to_string(pid) + "/cmdline") == wanted &&
            stateOf(pid) != 'Z')
            found.push_back(pid);
    return found;
}

// A SIGKILL of the program at any moment of its children's starts, the spawn included: each
// child is in the guard's table before it runs its program, and starts nothing once the
// program has gone, so no child outlives the program.
TEST(ChildGuard, ASigkillAtAnyMomentOfAStartLeavesNoChildRunning) {
    // What the killed stand-ins leave comes here, to be reaped.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // An operand of this test's own, to tell its sleepers from any other.
    const std::vector<std::string> sleeper = {"sleep", "61." + std::to_string(getpid())};
    std::mt19937 random(7);
    for (int round = 0; round < 150; ++round) {
        const pid_t program = fork();
        if (program == 0) {
            for (;;) {
                pid_t child = -1;
                if (startChild("", sleeper, ChildFiles{}, child) != 0) continue;
                kill(-child, SIGKILL);
                waitpid(child, nullptr, 0);
                forgetChild(child);
            }
        }
        ASSERT_GT(program, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
    }
    std::vector<int> left;
    EXPECT_TRUE(eventually([&] {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        left = processesRunning(sleeper);
        return left.empty();
    })) << ::testing::PrintToString(left)
        << " outlived their program";
    for (int pid : left) kill(-pid, SIGKILL);
}

}  // namespace
