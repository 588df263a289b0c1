#pragma once
// The README's command sequences as printed: its fenced code blocks, section by section, and
// a way to run them in a scratch copy of the source tree, so that a test breaks when the
// README and the program part. A block whose first line is "# as root (or with sudo):"
// changes the system; its lines are checked, not run as they stand (see readme_test.cpp).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace packaging {

inline const std::string asRootMark = "# as root (or with sudo):";

struct ReadmeBlock {
    std::string section;             // the heading it stands under, without the #s
    std::vector<std::string> lines;  // as printed, without the list's indentation
    bool asRoot = false;
    std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

inline size_t headingLevel(const std::string& line) {
    size_t level = 0;
    while (level < line.size() && line[level] == '#') ++level;
    return level > 0 && level < line.size() && line[level] == ' ' ? level : 0;
}

// Every fenced block under the heading named SECTION ("Install", "From scripts", ...), up to
// the next heading of its level or above, its subsections included.
inline std::vector<ReadmeBlock> readmeBlocks(const std::string& section) {
    std::ifstream file(std::string(QUAVERLY_SOURCE_DIR) + "/README.md");
    std::vector<ReadmeBlock> blocks;
    size_t sectionLevel = 0;  // 0: outside the section
    bool inBlock = false;
    size_t indent = 0;
    for (std::string line; std::getline(file, line);) {
        const size_t start = line.find_first_not_of(' ');
        const bool fence = start != std::string::npos && line.compare(start, 3, "```") == 0;
        if (inBlock) {
            if (fence) {
                inBlock = false;
                ReadmeBlock& block = blocks.back();
                block.asRoot = !block.lines.empty() && block.lines.front() == asRootMark;
            } else {
                blocks.back().lines.push_back(line.substr(std::min(indent, line.size())));
            }
            continue;
        }
        if (const size_t level = headingLevel(line)) {
            if (sectionLevel != 0 && level <= sectionLevel) sectionLevel = 0;
            if (line.substr(level + 1) == section) sectionLevel = level;
            continue;
        }
        if (fence && sectionLevel != 0) {
            inBlock = true;
            indent = start;
            blocks.push_back({section, {}, false});
        }
    }
    return blocks;
}

// The source tree without its build directories, as a fresh clone has it.
inline bool copySourceTree(const std::string& to) {
    const std::string command =
        "tar -C '" + std::string(QUAVERLY_SOURCE_DIR) +
        "' --exclude='./build*' --exclude=./demo --exclude=./.git -cf - . | "
        "tar -C '" +
        to + "' -xf -";
    return system(command.c_str()) == 0;
}

struct ShellRun {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // standard output and standard error together
};

// Runs SCRIPT with bash -e in DIRECTORY, with the ENVIRONMENT's NAME=VALUE words added. Builds
// take a while: a run is ended after 10 minutes, not 20 s.
inline ShellRun runShell(const std::string& script, const std::string& directory,
                         const std::vector<std::string>& environment = {}) {
    TempDir scratch;
    const std::string outPath = scratch / "out";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(directory.c_str()) != 0) _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (const std::string& word : environment) putenv(const_cast<char*>(word.c_str()));
        alarm(600);
        execlp("bash", "bash", "-e", "-o", "pipefail", "-c", script.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    ShellRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = readHostText(outPath);
    return run;
}

// Runs every block of SECTION that needs no root, one after the other, in DIRECTORY; the
// root blocks are handed to CHECKROOT (one line at a time, comments dropped).
template <typename CheckRoot>
void runReadmeSection(const std::string& section, const std::string& directory,
                      const std::vector<std::string>& environment, CheckRoot checkRoot) {
    const std::vector<ReadmeBlock> blocks = readmeBlocks(section);
    ASSERT_FALSE(blocks.empty()) << "README.md has no command block under \"" << section << "\"";
    for (const ReadmeBlock& block : blocks) {
        SCOPED_TRACE(block.text());
        if (!block.asRoot) {
            ShellRun run = runShell(block.text(), directory, environment);
            ASSERT_EQ(run.status, 0) << run.output;
            continue;
        }
        for (const std::string& line : block.lines)
            if (!line.empty() && line[0] != '#') checkRoot(line);
    }
}

}  // namespace packaging
