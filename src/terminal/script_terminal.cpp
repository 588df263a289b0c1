#include "terminal/script_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/cleanup.h"
#include "terminal/terminal_signals.h"

namespace {

// A wait that a fixed answer never satisfies would spin for ever.
constexpr int maxUnanswered = 1000;

std::string trimmedRow(const Console& console, int row) {
    std::string text = rowText(console, console.writtenPage, row);
    const size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
}

bool standardOutputClosed = false;
bool progressLineOpen = false;

// Whether the character can stand in a DOS path after a directory.
bool inDosPath(char c) {
    return c > ' ' && c != '\'' && c != '`' && c != '"' && c != ':' && c != ',';
}

void onEndingSignal(int number) {
    runCleanup();
    signal(number, SIG_DFL);
    raise(number);
}

// The converters run in sessions of their own, where no stop from the terminal reaches them:
// they stop with the command, or they would go on writing, and go on when it does.
void onStopSignal(int number) {
    const int saved = errno;
    signalChildren(SIGSTOP);
    stopUntilContinued(number, getpid());
    signalChildren(SIGCONT);
    errno = saved;
}

}  // namespace

ScriptTerminal::ScriptTerminal(Console& console) : console_(console) {}

void ScriptTerminal::nameAsGiven(const std::string& dosPath, const std::string& given) {
    given_.emplace_back(dosPath, given);
    std::stable_sort(given_.begin(), given_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string ScriptTerminal::asGiven(const std::string& text) const {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto known = std::find_if(given_.begin(), given_.end(), [&](const auto& entry) {
            // Whole names only: "SHOT.WAV" is not the end of "BIGSHOT.WAV".
            return (i == 0 || !inDosPath(text[i - 1])) &&
                   text.compare(i, entry.first.size(), entry.first) == 0;
        });
        if (known == given_.end()) {
            out += text[i++];
            continue;
        }
        i += known->first.size();
        if (known->first.back() != '\\') {
            out += known->second;
            continue;
        }
        // A name inside a directory given: its rest in the host's spelling.
        size_t end = i;
        while (end < text.size() && inDosPath(text[end])) ++end;
        while (end > i && text[end - 1] == '.') --end;  // the dots of "Opening X..."
        std::string rest = text.substr(i, end - i);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        i = end;
        const std::string& directory = known->second;
        if (rest.empty() || directory != ".")
            out += rest.empty() || directory.back() == '/' ? directory : directory + "/";
        out += rest;
    }
    return out;
}

std::string ScriptTerminal::readKey() {
    if (++unanswered_ > maxUnanswered) endProgram("quaverly: a question went unanswered", 1);
    show();  // what the screen shows when a key is awaited
    return std::string(1, answer);
}

void ScriptTerminal::present() {
    unanswered_ = 0;
    show();
}

void ScriptTerminal::show() {
    // Only the progress line reads the rows, and rows unchanged since are on it already.
    if (!progress || console_.revision == shownRevision_) return;
    shownRevision_ = console_.revision;
    std::string latest;
    for (int row = 1; row <= screenRows; ++row) {
        std::string text = trimmedRow(console_, row);
        if (text == printed_[row]) continue;
        printed_[row] = text;
        // A script answers the prompt itself.
        if (!text.empty() && text != "Press any key to continue") latest = text;
    }
    if (!progress || latest.empty()) return;
    // Back to the line's start, the row, and the rest of a longer row before it cleared.
    std::fprintf(stderr, "\r%s\033[K", asGiven(latest).c_str());
    std::fflush(stderr);
    progressLineOpen = true;
}

void ScriptTerminal::endProgram(const std::string& report, int status) {
    runCleanup();
    endProgressLine();
    std::fflush(stdout);
    if (!report.empty()) {
        const bool named = report.rfind("quaverly: ", 0) == 0;
        std::fprintf(stderr, "%s%s\n", named ? "" : "quaverly: ", asGiven(report).c_str());
    } else {
        // A report written on the screen (start-up's): its lines, as errors.
        for (int row = 1; row <= screenRows; ++row)
            if (std::string text = trimmedRow(console_, row); !text.empty())
                std::fprintf(stderr, "quaverly: %s\n", asGiven(text).c_str());
    }
    std::fflush(stderr);
    std::exit(status);
}

void endProgressLine() {
    if (!progressLineOpen) return;
    std::fputs("\n", stderr);
    progressLineOpen = false;
}

void ScriptTerminal::notify(const std::string& line) {
    if (!progress) std::fprintf(stderr, "quaverly: %s\n", asGiven(line).c_str());
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void catchEndingSignals() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, onEndingSignal);
}

void catchStopSignals() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onStopSignal;
    for (int number : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaction(number, &action, nullptr);
}

void holdStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) standardOutputClosed = true;
        // The lowest free descriptor: the closed one.
        open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

bool writeStandardOutput(const std::string& text, std::string& problem) {
    errno = 0;
    const bool written = !standardOutputClosed &&
                         std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                         std::fflush(stdout) == 0;
    if (written) return true;
    std::string cause = std::strerror(standardOutputClosed ? EBADF : errno);
    if (!cause.empty()) cause[0] = static_cast<char>(std::tolower(cause[0]));
    problem = cause;
    return false;
}
