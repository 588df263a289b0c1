// A fatal signal while the converter runs: the cleanup ends the converter before it puts a
// set-aside file back, so that nothing the converter writes later lands on that file. Ctrl+Z
// stops and continues what the converter started as well as the converter.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "children/shell.h"
#include "host/cleanup.h"
#include "support/platform_support.h"
#include "support/scripted_terminal.h"

namespace {

char stateOf(pid_t pid) {
    std::string stat = readHostText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 'Z';
}

bool running(pid_t pid) {
    return stateOf(pid) != 'Z';
}

bool reachesState(pid_t pid, char state) {
    for (int k = 0; k < 500 && stateOf(pid) != state; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return stateOf(pid) == state;
}

void cleanUpAndLeave(int) {
    runCleanup();
    _exit(7);
}

TEST(CleanupFaults, ASignalEndsTheConverterBeforeAUsersFileIsPutBack) {
    DosOnTemp d;
    const std::string pidFile = d.host("converter.pid");
    Shell shell;
    shell.converter = d.host("slow-sox");
    // Notes its id, takes five seconds, then writes its output file (the last argument).
    writeHostText(shell.converter, "#!/bin/sh\necho $$ > '" + pidFile +
                                       "'\ni=0\nwhile [ $i -lt 100 ]; do sleep 0.05; "
                                       "i=$((i+1)); done\nfor a; do last=$a; done\n"
                                       "printf late > \"$last\"\n");
    chmod(shell.converter.c_str(), 0755);
    writeHostText(d.host("BOOM.WAV"), "RIFF");
    writeHostText(d.host("SHOT.Q00"), "the user's file");  // set aside from SHOT.RAW
    writeHostText(d.host("SHOT.RAW"), "");                 // the staging file

    pid_t child = fork();
    if (child == 0) {
        signal(SIGTERM, cleanUpAndLeave);
        registerTemporary(d.host("SHOT.RAW"));
        registerRestore(d.host("SHOT.Q00"), d.host("SHOT.RAW"));
        Console console;
        ScriptedTerminal terminal;
        runCommand(shell, d.dos, console, terminal,
                   "sox.exe BOOM.WAV -r 22050 -s -b -c 1 SHOT.raw");
        _exit(0);
    }
    for (int k = 0; k < 1000 && readHostText(pidFile).empty(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(readHostText(pidFile).empty()) << "the converter never started";
    const pid_t converter = static_cast<pid_t>(std::stoi(readHostText(pidFile)));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // A converter left running would write its output within seconds.
    for (int k = 0; k < 600 && running(converter); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readHostText(d.host("SHOT.RAW")), "the user's file");
    EXPECT_FALSE(hostExists(d.host("SHOT.Q00")));
}

TEST(CleanupFaults, TheConvertersChildrenStopContinueAndEndWithIt) {
    DosOnTemp d;
    const std::string pidFile = d.host("child.pid");
    Shell shell;
    shell.converter = d.host("wrapper-sox");
    writeHostText(shell.converter, "#!/bin/sh\nsleep 60 &\necho $! > '" + pidFile + "'\nwait\n");
    chmod(shell.converter.c_str(), 0755);
    writeHostText(d.host("BOOM.WAV"), "RIFF");
    ScriptedTerminal terminal;
    RunningCommand command;
    startCommand(shell, d.dos, terminal, "sox.exe BOOM.WAV -r 22050 -s -b -c 1 SHOT.raw", command);
    settleCommand(command);
    ASSERT_GT(command.child, 0);
    for (int k = 0; k < 1000 && readHostText(pidFile).empty(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(readHostText(pidFile).empty()) << "the converter's child never started";
    const pid_t child = static_cast<pid_t>(std::stoi(readHostText(pidFile)));
    signalChildren(SIGSTOP);
    EXPECT_TRUE(reachesState(child, 'T'));
    EXPECT_TRUE(reachesState(command.child, 'T'));
    signalChildren(SIGCONT);
    EXPECT_TRUE(reachesState(child, 'S'));
    abandonCommand(terminal, command);
    EXPECT_FALSE(running(child));
}

}  // namespace

namespace {

// A converter started beside the program is registered a moment after its spawn: the cleanup
// waits for that moment, and a start asked for before the cleanup never happens after it.
TEST(CleanupFaults, TheCleanupWaitsForAStartUnderWayAndDropsTheStartsAskedBeforeIt) {
    const unsigned asked = childStartEpoch();
    std::atomic<bool> inside{false}, release{false}, cleaned{false};
    std::thread starting([&] {
        if (!beginChildStart(asked)) return;
        inside = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        endChildStart();
    });
    while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread cleanup([&] {
        runCleanup();
        cleaned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cleaned) << "the cleanup went on while a start was under way";
    release = true;
    starting.join();
    cleanup.join();
    EXPECT_TRUE(cleaned);
    EXPECT_FALSE(beginChildStart(asked)) << "a start asked for before the cleanup went ahead";
    ASSERT_TRUE(beginChildStart(childStartEpoch()));
    endChildStart();
}

// While the children are stopped, none starts: a start waits for their continue.
TEST(CleanupFaults, NoChildStartsWhileTheChildrenAreStopped) {
    signalChildren(SIGSTOP);
    std::atomic<bool> started{false};
    std::thread starting([&] {
        if (beginChildStart(childStartEpoch())) {
            started = true;
            endChildStart();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(started) << "a child started while the others were stopped";
    signalChildren(SIGCONT);
    starting.join();
    EXPECT_TRUE(started);
}

}  // namespace
