/*
 * Serves a Console with no screen or keyboard behind it: key reads get one fixed answer, and
 * present() echoes changed rows to standard error when progress is on. present() also resets the
 * count of answers, so only reads with no present() between them add up to the limit. Both
 * endProgram and a caught signal run the cleanup before the process ends.
 */
#include "platform/script_terminal.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/cleanup.h"

namespace {

// A wait that a fixed answer never satisfies would spin for ever.
constexpr int maxUnanswered = 1000;

std::string trimmedRow(const Console& console, int row) {
    std::string text = rowText(console, console.writtenPage, row);
    const size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}

void onEndingSignal(int number) {
    runCleanup();
    // With the default action back in place, the raised signal ends the process, and its parent
    // sees a death by signal.
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

ScriptTerminal::ScriptTerminal(Console& console) : console_(console) {}

std::string ScriptTerminal::readKey() {
    // The 1001st read since the last present() ends the program.
    if (++unanswered_ > maxUnanswered) endProgram("quaverly: a question went unanswered", 1);
    return std::string(1, answer);
}

void ScriptTerminal::present() {
    unanswered_ = 0;
    for (int row = 1; row <= screenRows; ++row) {
        std::string text = trimmedRow(console_, row);
        if (text == printed_[row]) continue;
        // Blank rows are remembered too, so a line that was cleared and then written again is
        // printed again.
        printed_[row] = text;
        if (progress && !text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void ScriptTerminal::endProgram(const std::string& report, int status) {
    runCleanup();
    std::fflush(stdout);
    if (!report.empty()) {
        // A report that already has the prefix, such as the one from readKey, does not get it
        // twice.
        const bool named = report.rfind("quaverly: ", 0) == 0;
        std::fprintf(stderr, "%s%s\n", named ? "" : "quaverly: ", report.c_str());
    } else {
        // A report written on the screen (start-up's): its lines, as errors.
        for (int row = 1; row <= screenRows; ++row)
            if (std::string text = trimmedRow(console_, row); !text.empty())
                std::fprintf(stderr, "quaverly: %s\n", text.c_str());
    }
    std::fflush(stderr);
    std::exit(status);
}

void ScriptTerminal::notify(const std::string& line) {
    if (!progress) std::fprintf(stderr, "quaverly: %s\n", line.c_str());
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void catchEndingSignals() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, onEndingSignal);
}
