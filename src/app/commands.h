#pragma once
// The commands for scripts: list, extract, build, activate and restore. They run the same
// flows' work as the screens, on a console that is never drawn.

#include <string>
#include <vector>

// Runs the command in words[0] with its arguments; returns the exit status (0 done, 1 a
// failure, 2 a wrong command line).
int runScriptCommand(const std::vector<std::string>& words);
