#pragma once
// The command line: a few options that answer and end, or a command for scripts (its words
// are parsed by the command itself). The full-screen program takes no arguments.

#include <string>
#include <vector>

enum class StartAction { RunProgram, ShowHelp, ShowVersion, ShowCompletion, Refuse, RunCommand };

struct Arguments {
    StartAction action = StartAction::RunProgram;
    std::string complaint;           // for Refuse: the one line that names the offending word
    std::vector<std::string> words;  // for RunCommand: the command and what follows it
};

Arguments parseArguments(int argc, const char* const* argv);

// What --help prints; ends with a new line.
std::string usageText();
// What --version prints, without the new line: "Quaverly 1.3".
std::string versionText();

// Prints the answer for ShowHelp, ShowVersion or Refuse to the right stream and returns the
// exit status (0, or 2 for a refused command line).
int answerArguments(const Arguments& arguments);
