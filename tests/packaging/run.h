#pragma once
// Runs a host program with its standard streams where a test wants them and collects what it
// wrote to each. A program that does not end within 20 s is killed (SIGALRM survives exec).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace packaging {

// Full: /dev/full, where every write fails; Closed: no descriptor at all.
enum class Stream { File, Terminal, Full, Closed };

struct ProgramRun {
    // Stays -1 if the terminal, the fork or the wait failed. A program ended by the alarm gives
    // 128 + 14 = 142 on Linux.
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// What a pseudo-terminal's other end receives while the program runs: read as it comes, so
// that a program writing more than the terminal holds never waits for a reader.
inline std::string readTerminalUntilExit(int master, pid_t pid, int& status) {
    std::string text;
    char buffer[4096];
    for (bool exited = false;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, exited ? 0 : 50) > 0) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<size_t>(got));
                continue;
            }
        }
        if (exited) return text;
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
}

// error: where standard error goes (File or Terminal); what it received is run.err.
inline ProgramRun runProgram(const std::vector<std::string>& argv, Stream input = Stream::File,
                             Stream output = Stream::File, const std::string& directory = "",
                             Stream error = Stream::File) {
    TempDir scratch;
    std::string outPath = scratch / "out", errPath = scratch / "err";
    int master = -1, slave = -1;
    const bool terminal =
        input == Stream::Terminal || output == Stream::Terminal || error == Stream::Terminal;
    if (terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        int in = input == Stream::Terminal ? slave : open("/dev/null", O_RDONLY);
        int out = output == Stream::Terminal ? slave
                  : output == Stream::Full
                      ? open("/dev/full", O_WRONLY)
                      : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = error == Stream::Terminal
                      ? slave
                      : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (output == Stream::Closed) close(1);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(125);
        std::vector<char*> args;
        for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
        args.push_back(nullptr);
        alarm(20);
        execvp(args[0], args.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    std::string received;
    if (pid > 0 && terminal)
        received = readTerminalUntilExit(master, pid, status);
    else if (pid > 0 && waitpid(pid, &status, 0) != pid)
        pid = -1;
    if (pid > 0) run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (slave >= 0) close(slave);
    if (output == Stream::Terminal) run.out = received;
    if (output == Stream::File) run.out = readHostText(outPath);
    if (master >= 0) close(master);
    run.err = error == Stream::Terminal ? received : readHostText(errPath);
    return run;
}

// Without a newline, find gives npos and the whole text is returned.
inline std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace packaging
