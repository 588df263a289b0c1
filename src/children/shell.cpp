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
#include <cstring>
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

// A file of a converter line, with the options (in the host converter's words) before it.
struct ConverterFile {
    std::string host, dos;
    std::string type;  // "raw", "wav", ... as given by -t or the extension
    std::vector<std::string> options;
};

// The value of an option among a file's options, "" when not given.
std::string optionValue(const std::vector<std::string>& options, const std::string& name) {
    for (size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == name) return options[i + 1];
    return "";
}

// An input the converter would block on or misread is refused before it runs.
bool isIrregularFile(const std::string& host) {
    struct stat info;
    return stat(host.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

// The sample frames of a raw input when the output keeps their number (no rate or channel
// option of its own, no effect); -1 when not known.
int64_t framesKept(const ConverterFile& input, const ConverterFile& output, bool effects) {
    if (input.type != "raw" || effects || !optionValue(output.options, "-r").empty() ||
        !optionValue(output.options, "-c").empty())
        return -1;
    const int bits = std::atoi(optionValue(input.options, "-b").c_str());
    const std::string channelText = optionValue(input.options, "-c");
    const int channels = channelText.empty() ? 1 : std::atoi(channelText.c_str());
    struct stat info;
    if (bits <= 0 || bits % 8 != 0 || channels <= 0 || stat(input.host.c_str(), &info) != 0)
        return -1;
    return info.st_size / (bits / 8 * channels);
}

// Beside the real file, so that the rename cannot cross a file system; a dot-file, so that no
// listing shows it; the extension kept, as the converter goes by it.
void nameTemporaryOutput(std::string& target, RunningCommand& running) {
    static unsigned made = 0;
    const size_t name = hostLastPartStart(target);
    const std::string prefix =
        ".quaverly-" + std::to_string(getpid()) + "-" + std::to_string(++made) + "-";
    running.finalOutput = target;
    running.temporaryOutput = target.substr(0, name) + prefix + target.substr(name);
    running.check.pipeName = prefix + "pipe-" + target.substr(name);
    running.hostNames.push_back({running.temporaryOutput, running.hostNames.back().second});
    target = running.temporaryOutput;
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
    std::vector<ConverterFile> files;
    std::string type;
    size_t lastFile = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (files.size() >= 2) {
            arguments.push_back(word);  // effects and their values
        } else if (word.size() > 1 && word[0] == '-') {
            if (takesValue(word) && i + 1 < words.size()) {
                if (word == "-t") type = lowerAscii(words[i + 1]);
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
            if (type.empty() && extension == "raw") options.insert(options.end(), {"-t", "raw"});
            arguments.insert(arguments.end(), options.begin(), options.end());
            lastFile = arguments.size();
            arguments.push_back(host);
            if (running) running->hostNames.push_back({host, word});
            files.push_back({host, word, type.empty() ? extension : type, options});
            options.clear();
            type.clear();
        }
    }
    const bool effects = files.size() >= 2 && arguments.size() > lastFile + 1;
    arguments.insert(arguments.end(), options.begin(), options.end());
    const size_t inputs = files.size() >= 2 ? files.size() - 1 : files.size();
    for (size_t k = 0; k < inputs; ++k) {
        if (!isIrregularFile(files[k].host)) continue;
        if (running) running->cause = "is not a regular file";
        return dosAccessDenied;
    }
    if (running && files.size() >= 2) {
        nameTemporaryOutput(arguments[lastFile], *running);
        const ConverterFile& out = files.back();
        OutputCheck& check = running->check;
        check.argument = lastFile;
        check.wav = out.type == "wav";
        if (check.wav && files.size() == 2) check.wavFrames = framesKept(files[0], out, effects);
        // A WAV of no samples is the one the converter cannot tell the length of while it
        // writes into a pipe: it goes to the file itself.
        check.piped = out.type == "raw" || (check.wav && check.wavFrames != 0);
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

// Moves what the converter wrote into its output pipe on to the temporary; a failed write is
// kept, and the rest is read and dropped, so that the converter never blocks on the pipe.
// Returns false at the pipe's end.
bool copyFromPipe(OutputCheck& check) {
    static uint8_t buffer[65536];
    const ssize_t n = read(check.pipe, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    check.made = true;  // the pipe's end or bytes: a writer opened it
    if (n > 0 && check.copyCode == dosOk)
        check.copyCode = append(check.copy, buffer, static_cast<int32_t>(n));
    return n > 0;
}

// What the pipe still holds once the converter has ended. (A pipe that no writer ever opened
// reads as ended too; only the hang-up tells that one was there.)
void copyRestOfPipe(OutputCheck& check) {
    while (check.pipe >= 0) {
        pollfd watched = {check.pipe, POLLIN, 0};
        if (poll(&watched, 1, 0) < 0 && errno == EINTR) continue;
        if (!(watched.revents & POLLIN)) {
            check.made = check.made || (watched.revents & POLLHUP);
            return;
        }
        if (!copyFromPipe(check)) return;
    }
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
    int pipe = running.check.pipe;  // the converter's output, until it closes it
    for (;;) {
        pollfd watched[3] = {
            {running.output, POLLIN, 0}, {exitHandle, POLLIN, 0}, {pipe, POLLIN, 0}};
        int timeout = exitHandle >= 0 ? screenDue : (screenDue < 0 ? 20 : std::min(screenDue, 20));
        timespec wait = {timeout / 1000, (timeout % 1000) * 1000000L};
        int ready = ppoll(watched, 3, timeout < 0 ? nullptr : &wait, &inside);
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
        bool busy = false;
        if (watched[2].revents) {
            if (!copyFromPipe(running.check)) pipe = -1;
            busy = true;
        }
        if (watched[0].revents & POLLIN) {
            keepOutput(running, buffer, read(running.output, buffer, sizeof buffer));
            busy = true;
        }
        if (!busy && (watched[1].revents || (exitHandle < 0 && hasExited(running.child)))) break;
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
    copyRestOfPipe(running.check);
    running.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (running.exitStatus != 0) running.code = dosGeneralFailure;
    // Past a file-size limit, the stand-in for a full disk, the converter is killed.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        running.code = dosDiskFull;
        running.cause = dosErrorText(dosDiskFull);
    }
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

// The output pipe is done with once the converter has ended; the copy's last bytes reach the
// temporary at its close.
void closeOutputPipe(RunningCommand& running) {
    OutputCheck& check = running.check;
    if (check.pipe >= 0) close(check.pipe);
    check.pipe = -1;
    if (!check.pipePath.empty()) unlink(check.pipePath.c_str());
    if (check.pipeId >= 0) unregisterCleanup(check.pipeId);
    check.pipeId = -1;
    check.pipePath.clear();
    const int code = closeFile(check.copy);
    if (check.copyCode == dosOk) check.copyCode = code;
}

// The temporary is no longer the command's: renamed already, or deleted now.
void forgetTemporaryOutput(RunningCommand& running) {
    if (running.temporaryId >= 0) unregisterCleanup(running.temporaryId);
    running.temporaryId = -1;
    running.temporaryOutput.clear();
}

void dropTemporaryOutput(RunningCommand& running) {
    closeOutputPipe(running);
    if (running.temporaryOutput.empty()) return;
    unlink(running.temporaryOutput.c_str());
    forgetTemporaryOutput(running);
}

// The pipe the converter writes its output into, made at the name it is given; where the
// output's file system has no pipes, in the host's temporary directory. The copy's file is
// the temporary.
int makeOutputPipe(RunningCommand& running, std::vector<std::string>& arguments) {
    OutputCheck& check = running.check;
    const std::string& temporary = running.temporaryOutput;
    const char* hostTemporaries = getenv("TMPDIR");
    const std::string places[] = {
        temporary.substr(0, hostLastPartStart(temporary)),
        std::string(hostTemporaries && *hostTemporaries ? hostTemporaries : "/tmp") + "/"};
    int error = 0;
    for (const std::string& place : places) {
        check.pipePath = place + check.pipeName;
        check.pipeId = registerTemporary(check.pipePath);
        if (mkfifo(check.pipePath.c_str(), 0600) == 0) break;
        error = errno;
        unregisterCleanup(check.pipeId);
        check.pipeId = -1;
        check.pipePath.clear();
    }
    if (check.pipePath.empty()) return errnoCode(error);
    // A reader is there before the converter opens the pipe, so its open never waits.
    check.pipe = open(check.pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (check.pipe < 0) return errnoCode(errno);
    // Room for a whole sound mostly, so that converters side by side seldom wait for their turn.
    fcntl(check.pipe, F_SETPIPE_SZ, 1 << 20);
    const int copy = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (copy < 0) return errnoCode(errno);
    check.copy.handle = copy;
    check.copy.knownSize = 0;
    arguments[check.argument] = check.pipePath;
    running.hostNames.push_back({check.pipePath, running.hostNames.back().second});
    return dosOk;
}

uint32_t little32(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint16_t little16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// Where a WAV file's chunks lie, as far as they can be read.
struct WavLayout {
    int64_t size = 0;        // of the file
    int64_t riffEnd = -1;    // where the RIFF size says the file ends
    int64_t chunksEnd = 12;  // where the chunks end, as their sizes say
    int blockAlign = 0;      // of a PCM format chunk before the data, 0 when none
    int64_t dataStart = -1, dataSize = -1;
};

// Reads the layout; false when what is there is no WAV of PCM samples.
bool readWavLayout(int file, WavLayout& wav) {
    struct stat info;
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    wav.size = info.st_size;
    uint8_t head[24];
    if (pread(file, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    wav.riffEnd = int64_t{little32(head + 4)} + 8;
    while (wav.chunksEnd + 8 <= wav.size) {
        const ssize_t got = pread(file, head, sizeof head, wav.chunksEnd);
        if (got < 8) return false;
        const int64_t chunkSize = little32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (got < 24 || chunkSize < 16) return false;
            const int format = little16(head + 8), channels = little16(head + 10);
            const int bits = little16(head + 22);
            wav.blockAlign = little16(head + 20);
            if ((format != 1 && format != 0xFFFE) || wav.blockAlign == 0 ||
                wav.blockAlign != channels * ((bits + 7) / 8))
                return false;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (wav.blockAlign == 0) return false;
            wav.dataStart = wav.chunksEnd + 8;
            wav.dataSize = chunkSize;
        }
        wav.chunksEnd += 8 + chunkSize + (chunkSize & 1);
    }
    return true;
}

// Whether a WAV file is whole: its RIFF size and its chunks end at the file's end, a PCM
// format chunk comes before the data, and the data holds `frames` sample frames when that is
// known. needed: the size the whole file would have, more than it has when it is cut.
bool wavIsWhole(int file, int64_t frames, int64_t& needed) {
    WavLayout wav;
    const bool readable = readWavLayout(file, wav);
    needed = std::max({wav.size + 1, wav.riffEnd, wav.chunksEnd});
    if (frames >= 0) {
        const int64_t data = frames * std::max(wav.blockAlign, 1);
        needed = std::max(needed, (wav.dataStart < 0 ? 44 : wav.dataStart) + data + (data & 1));
    }
    return readable && wav.dataStart >= 0 && wav.riffEnd == wav.size && wav.chunksEnd == wav.size &&
           (frames < 0 || wav.dataSize == frames * wav.blockAlign);
}

// A WAV that is not whole fails the conversion. One that the converter wrote to the file
// itself is cut by a full disk when the room it lacks cannot be had.
int checkWavOutput(RunningCommand& running) {
    const int file = open(running.temporaryOutput.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return errnoCode(errno);
    int64_t needed = 0;
    int code = dosOk;
    if (!wavIsWhole(file, running.check.wavFrames, needed)) {
        const int error =
            running.check.piped ? 0 : posix_fallocate(file, 0, static_cast<off_t>(needed));
        code = error != 0 && errnoCode(error) == dosDiskFull ? dosDiskFull : dosGeneralFailure;
        running.cause = code == dosDiskFull ? dosErrorText(code) : "not a whole WAV file";
    }
    close(file);
    return code;
}

// The output takes its real name when it is whole; a converter that wrote none leaves the old
// file alone.
int commitTemporaryOutput(RunningCommand& running) {
    if (running.temporaryOutput.empty()) return dosOk;
    struct stat info;
    const bool made = running.check.piped ? running.check.made
                                          : lstat(running.temporaryOutput.c_str(), &info) == 0;
    if (!made) {
        dropTemporaryOutput(running);
        return dosOk;
    }
    const int checked = running.check.wav ? checkWavOutput(running) : dosOk;
    if (checked != dosOk) {
        dropTemporaryOutput(running);
        return checked;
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
            if (running.check.piped) running.code = makeOutputPipe(running, arguments);
            if (running.code == dosOk) running.code = startHostProgram(shell, arguments, running);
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
    closeOutputPipe(running);
    if (running.check.copyCode != dosOk) {
        // The converter cannot know: its pipe took every byte.
        running.code = running.check.copyCode;
        running.cause = dosErrorText(running.code);
    }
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
    if (!running.cause.empty()) return running.cause;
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
