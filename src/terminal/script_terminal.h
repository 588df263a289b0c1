#pragma once
// The terminal of the commands run from scripts: it never draws, answers every key wait
// itself, and ends the program with its report on standard error. Its reports and progress
// name files as the command line gave them, not by the drives that stand in for them.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"

struct ScriptTerminal : Terminal {
    explicit ScriptTerminal(Console& console);
    // The key every wait gets, e.g. 'N' (keep an existing WAV) or 'A' (replace them all).
    char answer = 'N';
    // While standard error is a terminal, the last row that changed is shown there as one
    // line rewritten in place, as it is shown (the key prompt aside).
    bool progress = false;

    // From now on the DOS path (a file, or a directory ending in '\') is written as given.
    void nameAsGiven(const std::string& dosPath, const std::string& given);
    // The text with every DOS path it knows written as given.
    std::string asGiven(const std::string& text) const;

    std::string readKey() override;
    void waitForKey() override {}
    void present() override;
    void tone(int, int) override {}
    // On standard error, unless the rows that show it are printed there already.
    void notify(const std::string& line) override;
    [[noreturn]] void endProgram(const std::string& report, int status) override;

  private:
    void show();
    Console& console_;
    std::array<std::string, screenRows + 1> printed_{};
    uint64_t shownRevision_ = UINT64_MAX;
    std::vector<std::pair<std::string, std::string>> given_;  // longest DOS path first
    int unanswered_ = 0;
};

// Ends the progress line with a new line, so that what follows starts on its own.
void endProgressLine();
// Whether standard error is a terminal (for the progress line).
bool standardErrorIsTerminal();
// Puts back and deletes what the cleanup holds when a signal ends a command.
void catchEndingSignals();
// A stop (Ctrl+Z, SIGTTIN, SIGTTOU) stops the converters with the command, and the continue
// continues them.
void catchStopSignals();

// Gives a closed standard stream /dev/null, so that no file the command opens becomes one
// (a report written into a bank); remembers whether standard output was open.
void holdStandardStreams();
// Writes the text to standard output and flushes it. False with the cause in words when it
// did not all arrive (a full disk, a closed output).
bool writeStandardOutput(const std::string& text, std::string& problem);
