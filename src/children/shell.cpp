/*
 * Carries a command line from its text to its result in stages that share one RunningCommand.
 * prepareCommand parses the line, does COPY and the refusals on the spot and leaves a converter
 * ready; launchCommand starts it; finishCommand waits, keeps or drops the output and prints the
 * messages. running.code takes a failure from stage to stage, so finishCommand is due even after a
 * failed start. abandonCommand is the other way out.
 */
#include "children/shell.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <vector>

#include "children/copy_command.h"
#include "children/host_program.h"
#include "children/output_check.h"
#include "console/ascii.h"
#include "host/cleanup.h"

namespace {

// What a command prints: control characters dropped, bytes beyond ASCII shown as '?'.
void printToConsole(Console& console, const std::string& text) {
    std::string line;
    for (char c : text) {
        auto code = static_cast<unsigned char>(c);
        if (c == '\n') {
            writeLine(console, line);
            line.clear();
        } else if (c == '\t') {
            // Pads to the next multiple of 8 counted from the start of this line, not from the
            // cursor: after 3 characters 5 blanks, after 8 another 8.
            line.append(8 - line.size() % 8, ' ');
        } else if (code >= 32 && code < 127) {
            line += c;
        } else if (code >= 127) {
            line += '?';
        }
    }
    if (!line.empty()) writeText(console, line);
}

// The converter's messages name the files as the command line did, never by host path.
std::string withDosNames(std::string text, std::vector<std::pair<std::string, std::string>> names) {
    // Longest first, so that a host path which begins another does not replace part of it:
    // /w/a.wav goes before /w/a.
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [host, dos] : names) {
        if (host.empty()) continue;
        // Going on behind the inserted name keeps a DOS name that contains the host text from
        // matching again without end.
        for (size_t at = text.find(host); at != std::string::npos;
             at = text.find(host, at + dos.size()))
            text.replace(at, host.size(), dos);
    }
    return text;
}

std::string firstLineOf(const std::string& text) {
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos) {
            size_t last = line.find_last_not_of(" \t\r");
            return line.substr(first, last - first + 1);
        }
        start = end + 1;
    }
    return "";
}

}  // namespace

void startCommand(Shell& shell, Dos& dos, Terminal& terminal, const std::string& line,
                  RunningCommand& running) {
    prepareCommand(shell, dos, line, running);
    launchCommand(shell, terminal, running);
}

void launchCommand(Shell& shell, Terminal& terminal, RunningCommand& running) {
    if (!running.launching) return;
    running.launching = false;
    running.code = startHostProgram(shell, running.arguments, running);
    running.arguments.clear();
    if (running.code != dosOk) dropTemporaryOutput(running);
    // Shown once the converter works, so the start does not wait for the terminal.
    terminal.presentProgress();
}

// A command without a converter, such as a COPY that succeeded, counts as well ended. The settling
// comes first because child is not known before it.
bool awaitCommandExit(Terminal& terminal, RunningCommand& running) {
    settleHostProgram(running);
    awaitHostExit(terminal, running);
    return running.code == dosOk && running.check.copyCode == dosOk &&
           (running.child <= 0 || exitedWell(running.child));
}

void prepareCommand(Shell& shell, Dos& dos, const std::string& line, RunningCommand& running) {
    // Wipes whatever the caller had put into running, so a field such as lastWork has to be set
    // after this call.
    running = RunningCommand{};
    CommandLine command = parseCommandLine(line);
    running.print = !command.redirected;
    std::string verb = command.words.empty() ? "" : upperAscii(command.words[0]);
    if (command.redirected && upperAscii(command.redirection) != "NUL") {
        // Only the discarding redirection is needed; anything else is refused, not guessed.
        running.text = "Redirection is only possible to NUL\n";
        running.code = dosInvalidFunction;
        running.print = true;
    } else if (verb.empty()) {
        running.code = dosOk;
    } else if (verb == "COPY") {
        running.code = copyCommand(dos, command.words, running.text);
    } else if (verb == "SOX.EXE" || verb == "SOX") {
        std::vector<std::string>& arguments = running.arguments;
        running.code =
            converterArguments(shell, dos, command.words, arguments, running.text, &running);
        if (running.code == dosOk) {
            registerTemporaryOutput(running);
            if (running.check.piped) running.code = makeOutputPipe(running, arguments);
            // Set only when the arguments and the pipe both succeeded. launchCommand passes over a
            // command without it, which is how COPY and the refusals go through startCommand.
            running.launching = running.code == dosOk;
            if (running.code != dosOk) dropTemporaryOutput(running);
        }
    } else {
        running.text = "Bad command or file name\n";
        running.code = dosFileNotFound;
    }
}

void settleCommand(RunningCommand& running) {
    settleHostProgram(running);
}

int finishCommand(Console& console, Terminal& terminal, RunningCommand& running) {
    if (running.launching) {  // prepared and never launched: it has done nothing
        running.launching = false;
        running.code = dosGeneralFailure;
    }
    settleHostProgram(running);
    if (running.child > 0) waitHostProgram(terminal, running);
    closeOutputPipe(running);
    if (running.check.copyCode != dosOk) {
        // The converter cannot know: its pipe took every byte.
        running.code = running.check.copyCode;
        running.cause = dosErrorText(running.code);
    }
    // Comes after the wait and the last of the pipe, as the output can be judged only then; a
    // commit that fails puts its own code in place of success.
    if (running.code == dosOk)
        running.code = commitTemporaryOutput(running);
    else
        dropTemporaryOutput(running);
    // The names are changed before the first line is taken, so that commandFailure reports DOS
    // paths too.
    running.text = withDosNames(running.text, running.hostNames);
    running.firstLine = firstLineOf(running.text);
    if (running.print) printToConsole(console, running.text);
    running.text.clear();
    running.print = false;
    return running.code;
}

void abandonCommand(Terminal& terminal, RunningCommand& running) {
    settleHostProgram(running);
    if (running.child > 0) {
        // The negative id reaches the converter's whole process group. The wait comes before the
        // drop, so that the converter has ended when its temporary goes.
        kill(-running.child, SIGKILL);
        waitHostProgram(terminal, running);
    }
    dropTemporaryOutput(running);
    running.text.clear();
    running.print = false;
}

// Tries the reasons in order. With no cause and no messages, dosGeneralFailure and an exit status
// of 2 give "exit status 2".
std::string commandFailure(const RunningCommand& running, int code) {
    if (!running.cause.empty()) return running.cause;
    if (code == dosFileNotFound && running.exitStatus == 0) return "converter not found";
    if (!running.firstLine.empty()) return running.firstLine;
    if (running.exitStatus != 0) return "exit status " + std::to_string(running.exitStatus);
    return dosErrorText(code);
}

// rawFile has to stay the last word: startConverting in the player passes "-" here, removes the
// last word after parsing and adds its own output arguments. A path with blanks needs quotes from
// the caller.
std::string importCommandLine(const std::string& wavPath, const std::string& rawFile) {
    return "sox.exe " + wavPath + " -r 22050 -s -b -c 1 " + rawFile;
}

int usableProcessors() {
    cpu_set_t usable;
    return sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
}

int commandsAtOnce(const Shell& shell) {
    // A set atOnce may pass 4, the limit of the automatic count below: 6 stays 6 if
    // maxChildPrograms allows it, while 12 processors give at most 4.
    if (shell.atOnce > 0) return std::min(shell.atOnce, maxChildPrograms);
    return std::clamp(usableProcessors(), 1, std::min(4, maxChildPrograms));
}

int runCommand(Shell& shell, Dos& dos, Console& console, Terminal& terminal,
               const std::string& line) {
    RunningCommand running;
    startCommand(shell, dos, terminal, line, running);
    return finishCommand(console, terminal, running);
}
