#pragma once
// Runs a host program with its standard streams where a test wants them and collects what it
// wrote to each. A program that does not end within 20 s is killed (SIGALRM survives exec).

#include <fcntl.h>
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
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

inline ProgramRun runProgram(const std::vector<std::string>& argv, Stream input = Stream::File,
                             Stream output = Stream::File, const std::string& directory = "") {
    TempDir scratch;
    std::string outPath = scratch / "out", errPath = scratch / "err";
    int master = -1, slave = -1;
    if (input == Stream::Terminal || output == Stream::Terminal) {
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
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (slave >= 0) close(slave);
    if (output == Stream::Terminal) {
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
            run.out.append(buffer, static_cast<size_t>(got));
    } else if (output == Stream::File) {
        run.out = readHostText(outPath);
    }
    if (master >= 0) close(master);
    run.err = readHostText(errPath);
    return run;
}

inline std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace packaging
