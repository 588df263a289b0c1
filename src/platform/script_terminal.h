#pragma once
// The terminal of the commands run from scripts: it never draws, answers every key wait
// itself, and ends the program with its report on standard error.

#include <array>
#include <string>

#include "console/console.h"
#include "console/terminal.h"

struct ScriptTerminal : Terminal {
    explicit ScriptTerminal(Console& console);
    // The key every wait gets, e.g. 'N' (keep an existing WAV) or 'A' (replace them all).
    char answer = 'N';
    // Rows that changed are printed to standard error as they are shown, when it is a
    // terminal.
    bool progress = false;

    std::string readKey() override;
    void waitForKey() override {}
    void present() override;
    void tone(int, int) override {}
    // On standard error, unless the rows that show it are printed there already.
    void notify(const std::string& line) override;
    [[noreturn]] void endProgram(const std::string& report, int status) override;

  private:
    Console& console_;
    std::array<std::string, screenRows + 1> printed_{};
    int unanswered_ = 0;
};

// Whether standard error is a terminal (for the progress lines).
bool standardErrorIsTerminal();
// Puts back and deletes what the cleanup holds when a signal ends a command.
void catchEndingSignals();
