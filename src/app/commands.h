#pragma once
// The commands for scripts: list, extract, build, activate and restore. They run the same
// flows' work as the screens, on a console that is never drawn. One table holds them, with
// their options and usage.

#include <string>
#include <vector>

// Whether the word names a command for scripts.
bool isCommandWord(const std::string& word);
// One line per command, its operands and what it does, for quaverly --help.
std::string commandSummaries();
// The commands' table for the shell's completion, one tab-separated line each: "command",
// name, operands, the option words it takes; "option", word, the value it takes (or nothing);
// "slot", number, name; "source", a SOURCE word of build that names no file.
std::string completionTable();
// Runs the command in words[0] with its arguments; returns the exit status (0 done, 1 a
// failure, 2 a wrong command line).
int runScriptCommand(const std::vector<std::string>& words);
