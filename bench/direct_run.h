#pragma once
// A floor's direct runs of a program: started from its file on PATH, found once, so that they
// pay for no search (with this PATH, ten failed attempts each), output discarded.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

extern char** environ;

inline std::string onPath(const std::string& program) {
    static std::map<std::string, std::string> found;
    if (auto known = found.find(program); known != found.end()) return known->second;
    const char* variable = std::getenv("PATH");
    std::string directories = variable ? variable : "/usr/bin";
    std::string result = program;
    for (size_t start = 0; program.find('/') == std::string::npos && start <= directories.size();) {
        size_t end = std::min(directories.find(':', start), directories.size());
        std::string candidate = directories.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            result = candidate;
            break;
        }
        start = end + 1;
    }
    return found[program] = result;
}

// Starts the program with its output discarded; returns its process, or -1.
inline pid_t startQuietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    const std::string program = onPath(arguments[0]);
    int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? child : -1;
}

// Runs the program and waits for it; true when it ended with status 0.
inline bool runQuietly(const std::vector<std::string>& arguments) {
    const pid_t child = startQuietly(arguments);
    if (child < 0) return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The bare runner of a floor: the command lines in order, up to atOnce of them running, the
// oldest waited for before the next starts once that many run.
inline void runAtOnce(const std::vector<std::vector<std::string>>& lines, int atOnce) {
    std::deque<pid_t> running;
    auto waitOldest = [&] {
        int status = 0;
        waitpid(running.front(), &status, 0);
        running.pop_front();
    };
    for (const auto& line : lines) {
        if (static_cast<int>(running.size()) >= atOnce) waitOldest();
        pid_t child = startQuietly(line);
        if (child > 0) running.push_back(child);
    }
    while (!running.empty()) waitOldest();
}
