#include "children/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "children/child_start.h"
#include "console/ascii.h"
#include "dos/dos_host.h"
#include "dos/dos_names.h"
#include "host/cleanup.h"

extern char** environ;

CommandLine parseCommandLine(const std::string& line) {
    // A quoted ">" is a word like any other, so the operator is marked apart from the words.
    struct Token {
        std::string text;
        bool redirect = false;
    };
    std::vector<Token> tokens;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) tokens.push_back({word});
            word.clear();
            inWord = false;
        } else if (!quoted && c == '>') {
            if (inWord) tokens.push_back({word});
            if (tokens.empty() || !tokens.back().redirect) tokens.push_back({">", true});
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) tokens.push_back({word});
    CommandLine command;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].redirect) {
            command.words.push_back(tokens[i].text);
            continue;
        }
        command.redirected = true;
        if (i + 1 < tokens.size() && !tokens[i + 1].redirect)
            command.redirection = tokens[++i].text;
    }
    return command;
}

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
            line.append(8 - line.size() % 8, ' ');
        } else if (code >= 32 && code < 127) {
            line += c;
        } else if (code >= 127) {
            line += '?';
        }
    }
    if (!line.empty()) writeText(console, line);
}

std::string fileNameOf(const std::string& path) {
    return path.substr(dosLastPartStart(path));
}

bool sameHostFile(const Dos& dos, const std::string& a, const std::string& b) {
    std::string hostA, hostB;
    struct stat infoA, infoB;
    return hostPath(dos, a, hostA) && hostPath(dos, b, hostB) && stat(hostA.c_str(), &infoA) == 0 &&
           stat(hostB.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

std::string copyFailureText(int code, const std::string& source) {
    switch (code) {
        case dosFileNotFound:
            return "File not found - " + source;
        case dosPathNotFound:
            return "Path not found";
        case dosAccessDenied:
            return "Access denied";
        case dosDiskFull:
            return "Insufficient disk space";
        case dosDriveNotReady:
            return "Drive not ready";
        default:
            return "Copy failed: " + dosErrorText(code);
    }
}

int copyCommand(Dos& dos, const std::vector<std::string>& words, std::string& output) {
    std::vector<std::string> names;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string word = upperAscii(words[i]);
        if (word == "/Y" || word == "/-Y" || word == "/B" || word == "/A" || word == "/V") continue;
        if (word[0] == '/') {
            output += "Invalid switch - " + words[i] + "\n";
            return dosInvalidFunction;
        }
        names.push_back(words[i]);
    }
    if (names.empty() || names.size() > 2) {
        output += names.empty() ? "Required parameter missing\n" : "Too many parameters\n";
        return dosInvalidFunction;
    }
    std::string source = names[0];
    std::string target = names.size() == 2 ? names[1] : ".";
    if (isDirectoryPath(dos, target)) {
        std::string joint = target.back() == '\\' || target.back() == ':' ? "" : "\\";
        target += joint + fileNameOf(source);
    }
    int code = sameHostFile(dos, source, target) ? dosAccessDenied : copyFile(dos, source, target);
    if (code == dosOk) {
        output += "        1 file(s) copied\n";
        return dosOk;
    }
    output += sameHostFile(dos, source, target) ? "File cannot be copied onto itself\n"
                                                : copyFailureText(code, source) + "\n";
    output += "        0 file(s) copied\n";
    return code;
}

// The converter's old option letters, in the words the host's converter understands.
void translateOption(const std::string& option, std::vector<std::string>& options) {
    if (option == "-s") {
        options.insert(options.end(), {"-e", "signed-integer"});
    } else if (option == "-u") {
        options.insert(options.end(), {"-e", "unsigned-integer"});
    } else if (option == "-U") {
        options.insert(options.end(), {"-e", "u-law"});
    } else if (option == "-A") {
        options.insert(options.end(), {"-e", "a-law"});
    } else if (option == "-b") {
        options.insert(options.end(), {"-b", "8"});
    } else if (option == "-w") {
        options.insert(options.end(), {"-b", "16"});
    } else if (option == "-l") {
        options.insert(options.end(), {"-b", "32"});
    } else {
        options.push_back(option);
    }
}

bool takesValue(const std::string& option) {
    return option == "-r" || option == "-c" || option == "-t" || option == "-v" || option == "-e" ||
           option == "-C";
}

}  // namespace

// Only a raw file is given its type: a WAV's format is found from its content, so an Ogg or
// FLAC file named .WAV converts too.
int converterArguments(const Shell& shell, const Dos& dos, const std::vector<std::string>& words,
                       std::vector<std::string>& arguments, std::string& output,
                       RunningCommand* running) {
    // No dithering: the old converter cut samples down plainly, and so stays reproducible.
    arguments = {shell.converter, "-D"};
    std::vector<std::string> options;
    bool typeGiven = false;
    int files = 0;
    size_t lastFile = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (files >= 2) {
            arguments.push_back(word);  // effects and their values
        } else if (word.size() > 1 && word[0] == '-') {
            if (takesValue(word) && i + 1 < words.size()) {
                typeGiven = typeGiven || word == "-t";
                options.insert(options.end(), {word, words[++i]});
            } else {
                translateOption(word, options);
            }
        } else {
            std::string host;
            if (!hostPathAsMade(dos, word, host)) {
                output += "Path not found - " + word + "\n";
                return dosPathNotFound;
            }
            size_t dot = word.rfind('.');
            std::string extension =
                dot == std::string::npos ? "" : lowerAscii(word.substr(dot + 1));
            if (!typeGiven && extension == "raw") options.insert(options.end(), {"-t", "raw"});
            arguments.insert(arguments.end(), options.begin(), options.end());
            lastFile = arguments.size();
            arguments.push_back(host);
            if (running) running->hostNames.push_back({host, word});
            options.clear();
            typeGiven = false;
            ++files;
        }
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (running && files >= 2) {
        // Beside the real file, so that the rename cannot cross a file system; a dot-file, so
        // that no listing shows it; the extension kept, as the converter goes by it.
        static unsigned made = 0;
        std::string& target = arguments[lastFile];
        const size_t name = hostLastPartStart(target);
        std::string temporary = target.substr(0, name) + ".quaverly-" + std::to_string(getpid()) +
                                "-" + std::to_string(++made) + "-" + target.substr(name);
        running->finalOutput = target;
        running->temporaryOutput = temporary;
        running->hostNames.push_back({temporary, running->hostNames.back().second});
        target = temporary;
    }
    return dosOk;
}

namespace {

// The converter's file on PATH as the spawn would find it, or "" to leave the search to it.
const std::string& converterOnPath(Shell& shell) {
    const char* variable = getenv("PATH");
    std::string key = shell.converter + '\n' + (variable ? variable : "");
    if (shell.converterPathFor == key) return shell.converterPath;
    shell.converterPathFor = key;
    shell.converterPath.clear();
    if (!variable || shell.converter.empty() || shell.converter.find('/') != std::string::npos)
        return shell.converterPath;
    std::string directories = variable;
    for (size_t start = 0; start <= directories.size();) {
        size_t end = std::min(directories.find(':', start), directories.size());
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/" + shell.converter;
        struct stat info;
        if (access(candidate.c_str(), X_OK) == 0 && stat(candidate.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            shell.converterPath = candidate;
            break;
        }
        start = end + 1;
    }
    return shell.converterPath;
}

// The child's standard files, set up once: its input is /dev/null, its output and messages
// go to one fixed descriptor, onto which each start puts its pipe's write end. The file
// actions stay the same, so they are made once (each added action costs the C library a
// look-up of the descriptor limit) and the child opens nothing.
struct SpawnFiles {
    int input = -1, output = -1;
    posix_spawn_file_actions_t actions;
};

const SpawnFiles* spawnFiles() {
    static SpawnFiles files;
    static bool made = false;
    if (made) return &files;
    files.input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (files.input < 0) return nullptr;
    files.output = fcntl(files.input, F_DUPFD_CLOEXEC, 3);
    if (files.output < 0) {
        close(files.input);
        return nullptr;
    }
    posix_spawn_file_actions_init(&files.actions);
    posix_spawn_file_actions_adddup2(&files.actions, files.input, 0);
    posix_spawn_file_actions_adddup2(&files.actions, files.output, 1);
    posix_spawn_file_actions_adddup2(&files.actions, files.output, 2);
    made = true;
    return &files;
}

// Starts a host program with no input, its output and messages going into a pipe.
int startHostProgram(Shell& shell, const std::vector<std::string>& arguments,
                     RunningCommand& running) {
    const SpawnFiles* files = spawnFiles();
    if (!files) return dosTooManyOpenFiles;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return dosTooManyOpenFiles;
    if (dup3(ends[1], files->output, O_CLOEXEC) < 0) {
        close(ends[0]);
        close(ends[1]);
        return dosTooManyOpenFiles;
    }
    pid_t child = -1;
    const std::string& found = converterOnPath(shell);
    int started = found.empty() ? -1 : startChild(found, arguments, &files->actions, child);
    if (started != 0) {
        shell.converterPathFor.clear();
        started = startChild("", arguments, &files->actions, child);
    }
    // The fixed descriptor lets go of the pipe, so that only our write end and the child's
    // keep it open.
    dup3(files->input, files->output, O_CLOEXEC);
    if (started != 0) {
        close(ends[0]);
        close(ends[1]);
        return started == ENOENT || started == EACCES ? dosFileNotFound : dosGeneralFailure;
    }
    running.child = child;
    running.output = ends[0];
    running.writeEnd = ends[1];
    return dosOk;
}

void keepOutput(RunningCommand& running, const char* bytes, ssize_t n) {
    constexpr size_t kept = 65536;  // a runaway child does not fill the memory
    if (n > 0 && running.text.size() < kept) running.text.append(bytes, static_cast<size_t>(n));
}

bool hasExited(pid_t child) {
    siginfo_t ended;
    ended.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           ended.si_pid != 0;
}

// Waits for the started program's own exit, collecting its output and messages meanwhile.
// What it started and left running is not waited for: the program goes on without it.
// The signals the terminal acts on are let through only inside the wait, so that a break
// that comes at any moment ends the wait (and the program, through the cleanup).
void waitHostProgram(Terminal& terminal, RunningCommand& running) {
    char buffer[4096];
    sigset_t watchedSignals, blocked, inside;
    sigemptyset(&watchedSignals);
    for (int signal : {SIGINT, SIGWINCH, SIGTSTP}) sigaddset(&watchedSignals, signal);
    sigprocmask(SIG_BLOCK, &watchedSignals, &blocked);
    inside = blocked;
    for (int signal : {SIGINT, SIGWINCH, SIGTSTP}) sigdelset(&inside, signal);
    // Our write end keeps the pipe's end of file from waking us before the child's exit
    // does. Without a process handle the exit is looked for every few milliseconds.
    int exitHandle = static_cast<int>(syscall(SYS_pidfd_open, running.child, 0));
    int screenDue = terminal.presentProgress();
    for (;;) {
        pollfd watched[2] = {{running.output, POLLIN, 0}, {exitHandle, POLLIN, 0}};
        int timeout = exitHandle >= 0 ? screenDue : (screenDue < 0 ? 20 : std::min(screenDue, 20));
        timespec wait = {timeout / 1000, (timeout % 1000) * 1000000L};
        int ready = ppoll(watched, 2, timeout < 0 ? nullptr : &wait, &inside);
        if (ready < 0) {
            if (errno != EINTR) break;
            terminal.present();
            screenDue = -1;
            continue;
        }
        if (ready == 0) {
            screenDue = terminal.presentProgress();
            if (exitHandle < 0 && hasExited(running.child)) break;
            continue;
        }
        if (watched[0].revents & POLLIN) {
            keepOutput(running, buffer, read(running.output, buffer, sizeof buffer));
        } else if (watched[1].revents || (exitHandle < 0 && hasExited(running.child))) {
            break;
        }
    }
    if (exitHandle >= 0) close(exitHandle);
    // Not reaped yet, so its group cannot have gone to others: everything it started ends
    // before its output is used.
    kill(-running.child, SIGKILL);
    int status = 0;
    while (waitpid(running.child, &status, 0) < 0 && errno == EINTR) {
    }
    endChildGroup(running.child);
    forgetChild(running.child);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    // What it printed until then; a process that escaped the group may hold the pipe open.
    close(running.writeEnd);
    fcntl(running.output, F_SETFL, fcntl(running.output, F_GETFL) | O_NONBLOCK);
    for (;;) {
        ssize_t n = read(running.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        keepOutput(running, buffer, n);
    }
    close(running.output);
    running.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (running.exitStatus != 0) running.code = dosGeneralFailure;
    running.child = 0;
    running.output = running.writeEnd = -1;
}

// The converter's messages name the files as the command line did, never by host path.
std::string withDosNames(std::string text, std::vector<std::pair<std::string, std::string>> names) {
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [host, dos] : names) {
        if (host.empty()) continue;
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

// The temporary is no longer the command's: renamed already, or deleted now.
void forgetTemporaryOutput(RunningCommand& running) {
    if (running.temporaryId >= 0) unregisterCleanup(running.temporaryId);
    running.temporaryId = -1;
    running.temporaryOutput.clear();
}

void dropTemporaryOutput(RunningCommand& running) {
    if (running.temporaryOutput.empty()) return;
    unlink(running.temporaryOutput.c_str());
    forgetTemporaryOutput(running);
}

// The output takes its real name; a converter that wrote none leaves the old file alone.
int commitTemporaryOutput(RunningCommand& running) {
    if (running.temporaryOutput.empty()) return dosOk;
    struct stat info;
    if (lstat(running.temporaryOutput.c_str(), &info) != 0) {
        dropTemporaryOutput(running);
        return dosOk;
    }
    if (rename(running.temporaryOutput.c_str(), running.finalOutput.c_str()) == 0) {
        forgetTemporaryOutput(running);
        return dosOk;
    }
    const int code = errnoCode(errno);
    running.text += "Cannot write " + running.hostNames.back().second + "\n";
    dropTemporaryOutput(running);
    return code;
}

}  // namespace

void startCommand(Shell& shell, Dos& dos, Terminal& terminal, const std::string& line,
                  RunningCommand& running) {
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
        std::vector<std::string> arguments;
        running.code =
            converterArguments(shell, dos, command.words, arguments, running.text, &running);
        if (running.code == dosOk) {
            if (!running.temporaryOutput.empty())
                running.temporaryId = registerTemporary(running.temporaryOutput);
            running.code = startHostProgram(shell, arguments, running);
            if (running.code != dosOk) dropTemporaryOutput(running);
            if (running.code == dosFileNotFound) running.text += "Bad command or file name\n";
            // Shown once the converter works, so the start does not wait for the terminal.
            terminal.presentProgress();
        }
    } else {
        running.text = "Bad command or file name\n";
        running.code = dosFileNotFound;
    }
}

int finishCommand(Console& console, Terminal& terminal, RunningCommand& running) {
    if (running.child > 0) waitHostProgram(terminal, running);
    if (running.code == dosOk)
        running.code = commitTemporaryOutput(running);
    else
        dropTemporaryOutput(running);
    running.text = withDosNames(running.text, running.hostNames);
    running.firstLine = firstLineOf(running.text);
    if (running.print) printToConsole(console, running.text);
    running.text.clear();
    running.print = false;
    return running.code;
}

void abandonCommand(Terminal& terminal, RunningCommand& running) {
    if (running.child > 0) {
        kill(-running.child, SIGKILL);
        waitHostProgram(terminal, running);
    }
    dropTemporaryOutput(running);
    running.text.clear();
    running.print = false;
}

std::string commandFailure(const RunningCommand& running, int code) {
    if (code == dosFileNotFound && running.exitStatus == 0) return "converter not found";
    if (!running.firstLine.empty()) return running.firstLine;
    if (running.exitStatus != 0) return "exit status " + std::to_string(running.exitStatus);
    return dosErrorText(code);
}

std::string importCommandLine(const std::string& wavPath, const std::string& rawFile) {
    return "sox.exe " + wavPath + " -r 22050 -s -b -c 1 " + rawFile;
}

int commandsAtOnce(const Shell& shell) {
    if (shell.atOnce > 0) return std::min(shell.atOnce, maxChildPrograms);
    cpu_set_t usable;
    int processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    return std::clamp(processors, 1, std::min(4, maxChildPrograms));
}

int runCommand(Shell& shell, Dos& dos, Console& console, Terminal& terminal,
               const std::string& line) {
    RunningCommand running;
    startCommand(shell, dos, terminal, line, running);
    return finishCommand(console, terminal, running);
}
