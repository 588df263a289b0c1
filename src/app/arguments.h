#pragma once
// The command line: a few options that answer and end, and nothing else. The program itself
// takes no arguments.

#include <string>

enum class StartAction { RunProgram, ShowHelp, ShowVersion, Refuse };

struct Arguments {
    StartAction action = StartAction::RunProgram;
    std::string complaint;  // for Refuse: the one line that names the offending word
};

Arguments parseArguments(int argc, const char* const* argv);

// What --help prints; ends with a new line.
std::string usageText();
// What --version prints, without the new line: "Quaverly 1.3".
std::string versionText();

// Prints the answer for ShowHelp, ShowVersion or Refuse to the right stream and returns the
// exit status (0, or 2 for a refused command line).
int answerArguments(const Arguments& arguments);
