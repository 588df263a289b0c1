/*
 * Drives a program in a private tmux server so that tests can type keys, read the screen as
 * coloured cells and wait for a state. Session writes a shell script into its control directory,
 * and that script leaves the pid, terminal modes and exit status there as files, which the methods
 * poll. A capture runs from tmux through parseCapture into a Screen, and Cell::dos turns its ANSI
 * colours into DOS numbers. GameDir supplies a temporary tree whose path is also valid in DOS 8.3
 * form. The menu and chooser helpers at the end are built on Session::waitFor and fixed screen
 * positions.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "support/bank_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

// The setpriv command in Session::start spells out the same number, so the two must change
// together or the program will not own its files.
constexpr uid_t nobodyId = 65534;
const milliseconds pollInterval{20};

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Splits at the first dot and allows 8 characters before it and 3 after. A second dot lands in the
// extension, where it is not an allowed character, so A.B.C fails, as do .TXT and NAME. with their
// empty parts. Lower case passes, because dosPathOf raises it afterwards.
bool isValidShortName(const std::string& name) {
    static const std::string allowed = "!#$%&'()-@^_`{}~";
    auto validPart = [](const std::string& part, size_t limit) {
        if (part.empty() || part.size() > limit) return false;
        return std::all_of(part.begin(), part.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            return std::isalnum(u) || allowed.find(c) != std::string::npos;
        });
    };
    size_t dot = name.find('.');
    if (dot == std::string::npos) return validPart(name, 8);
    return validPart(name.substr(0, dot), 8) && validPart(name.substr(dot + 1), 3);
}

std::string readFile(const std::string& path) {
    return readHostText(path);
}

// The trailing newline shows that the writer's echo has finished, so a number read from the file
// is not cut short.
bool fileHasLine(const std::string& path) {
    std::string text = readFile(path);
    return !text.empty() && text.back() == '\n';
}

// Uses lchown so that a symbolic link changes owner itself and its target is left alone. If the
// top directory cannot be handed over, its contents are not tried.
void handOver(const std::string& path) {
    std::error_code ignored;
    if (lchown(path.c_str(), nobodyId, nobodyId) != 0) return;
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        (void)lchown(it->path().c_str(), nobodyId, nobodyId);
}

// ANSI colour order to DOS colour order.
int dosOf(int ansi) {
    // ANSI counts red as 1 and blue as 4, DOS the other way round, and cyan and yellow swap
    // likewise. So 1 maps to 4, and bright 9 maps to 8 + 4 = 12.
    static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (ansi < 0) return -1;
    if (ansi < 8) return order[ansi];
    if (ansi < 16) return 8 + order[ansi - 8];
    return -2;
}

// The pen that parseCapture carries from cell to cell. Colours are in ANSI order, and -1 is the
// terminal's default.
struct Attributes {
    int fg = -1, bg = -1;
    bool bold = false, reverse = false;
};

// Applies the parameters of one SGR sequence in order, so later ones win within a sequence. Codes
// without a branch here change nothing.
void applySgr(Attributes& a, const std::string& parameters) {
    std::vector<int> p;
    std::string number;
    // The added semicolon flushes the last number. It also turns an empty parameter string into a
    // single 0, which is a reset, as terminals treat a bare ESC[m.
    for (char c : parameters + ";") {
        if (c == ';' || c == ':') {
            p.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            number.clear();
        } else {
            number += c;
        }
    }
    for (size_t i = 0; i < p.size(); ++i) {
        int n = p[i];
        // Reads the operands after 38 or 48 and moves i past them, so that they are not taken for
        // codes of their own. With 38;5;12 the colour becomes 12 and the loop resumes after the
        // 12. A sequence too short for its form leaves the colour unchanged.
        auto extended = [&](int& target) {
            if (i + 2 < p.size() && p[i + 1] == 5) {
                target = p[i + 2];
                i += 2;
            } else if (i + 4 < p.size() && p[i + 1] == 2) {
                target = -2;
                i += 4;
            }
        };
        if (n == 0) {
            a = Attributes{};
        } else if (n == 1) {
            a.bold = true;
        } else if (n == 22) {
            a.bold = false;
        } else if (n == 7) {
            a.reverse = true;
        } else if (n == 27) {
            a.reverse = false;
        } else if (n >= 30 && n <= 37) {
            a.fg = n - 30;
        } else if (n == 38) {
            extended(a.fg);
        } else if (n == 39) {
            a.fg = -1;
        } else if (n >= 40 && n <= 47) {
            a.bg = n - 40;
        } else if (n == 48) {
            extended(a.bg);
        } else if (n == 49) {
            a.bg = -1;
        } else if (n >= 90 && n <= 97) {
            // Bright colours are stored as 8 to 15, the range dosOf expects: code 91 gives 9.
            a.fg = n - 90 + 8;
        } else if (n >= 100 && n <= 107) {
            a.bg = n - 100 + 8;
        }
    }
}

// A letter of the VT100 line-drawing set as the terminal shows it.
std::string lineDrawingGlyph(const std::string& letter) {
    static const std::map<char, std::string> glyphs = {
        {'+', "→"}, {',', "←"}, {'-', "↑"}, {'.', "↓"}, {'0', "█"}, {'`', "◆"}, {'a', "▒"},
        {'f', "°"}, {'g', "±"}, {'h', "░"}, {'i', "␋"}, {'j', "┘"}, {'k', "┐"}, {'l', "┌"},
        {'m', "└"}, {'n', "┼"}, {'o', "⎺"}, {'p', "⎻"}, {'q', "─"}, {'r', "⎼"}, {'s', "⎽"},
        {'t', "├"}, {'u', "┤"}, {'v', "┴"}, {'w', "┬"}, {'x', "│"}, {'y', "≤"}, {'z', "≥"},
        {'{', "π"}, {'|', "≠"}, {'}', "£"}, {'~', "·"},
    };
    // Letters without an entry and glyphs of more than one byte come back unchanged.
    auto found = letter.size() == 1 ? glyphs.find(letter[0]) : glyphs.end();
    return found == glyphs.end() ? letter : found->second;
}

// Parses `capture-pane -p -e -N` output. Attributes carry over from row to row, as tmux
// writes them only when they change.
Screen parseCapture(const std::string& output, int columns, int rows) {
    Screen screen;
    screen.columns = columns;
    Attributes a;
    std::vector<Cell> row;
    // Brings the row to exactly the pane's width, padding with default cells or cutting the
    // excess. Screen::at relies on this when it indexes by column.
    auto endRow = [&] {
        row.resize(static_cast<size_t>(columns));
        screen.cells.push_back(row);
        row.clear();
    };
    bool lineDrawing = false;  // tmux marks cells of the line-drawing set with SO and SI
    for (size_t i = 0; i < output.size();) {
        auto c = static_cast<unsigned char>(output[i]);
        if (c == 0x0e || c == 0x0f) {
            lineDrawing = c == 0x0e;
            ++i;
        } else if (c == '\n') {
            endRow();
            ++i;
        } else if (c == 0x1b) {
            if (i + 1 < output.size() && output[i + 1] == '[') {
                // A CSI sequence runs to its first byte from 0x40 to 0x7e. Only those ending in m
                // carry attributes; others are skipped whole. If the output stops before a final
                // byte, i passes the end and the loop finishes.
                size_t end = i + 2;
                while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7e)) ++end;
                if (end < output.size() && output[end] == 'm')
                    applySgr(a, output.substr(i + 2, end - i - 2));
                i = end + 1;
            } else if (i + 1 < output.size() && output[i + 1] == ']') {
                size_t end = output.find('\a', i);  // OSC (hyperlinks): skipped
                i = end == std::string::npos ? output.size() : end + 1;
            } else {
                i += 2;
            }
        } else {
            // The lead byte gives the length of the UTF-8 character: 0xc3 starts two bytes, 0xe2
            // three, 0xf0 four. A stray continuation byte counts as one, so the loop still
            // advances.
            size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            Cell cell;
            cell.glyph = output.substr(i, length);
            // The translation happens here so that tests compare against the visible box
            // characters and not the letters tmux prints for them.
            if (lineDrawing) cell.glyph = lineDrawingGlyph(cell.glyph);
            cell.fg = a.fg;
            cell.bg = a.bg;
            cell.bold = a.bold;
            cell.reverse = a.reverse;
            cell.written = true;
            row.push_back(cell);
            i += length;
        }
    }
    // The last row may come without a newline. The resize after this then makes the row count
    // match the pane, whatever number of lines arrived.
    if (!row.empty()) endRow();
    screen.cells.resize(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(columns)));
    return screen;
}

}  // namespace

// ---- GameDir ----

GameDir::GameDir() {
    // Resolves /tmp first, so that the path holds real directory names where /tmp is a symbolic
    // link.
    std::string base = fs::canonical("/tmp").string();
    std::random_device seed;
    std::mt19937 random(seed());
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0;; ++attempt) {
        // Two letters and six random characters make exactly 8, the most that dosPathOf accepts
        // for a directory name.
        std::string name = "qe";
        for (int k = 0; k < 6; ++k) name += letters[random() % letters.size()];
        root = base + "/" + name;
        // mkdir itself tests whether the name is free, so two test processes cannot both claim one
        // directory. A taken name leads to another draw; any other error, or too many collisions,
        // throws.
        if (mkdir(root.c_str(), 0755) == 0) break;
        if (errno != EEXIST || attempt > 100) throw std::runtime_error("cannot make " + root);
    }
    chmod(root.c_str(), 0755);  // the umask may have taken bits; nobody must get in
    path = root + "/grivo";
    home = root + "/home";
    for (const auto& directory : {path, home}) {
        makeHostDirectory(directory);
        chmod(directory.c_str(), 0755);
    }
}

GameDir::~GameDir() {
    std::error_code ignored;
    // A test may have taken permissions away from a directory, which would stop remove_all. Each
    // directory gets its owner bits back while the iterator stands on it, before increment tries
    // to descend into it.
    for (auto it = fs::recursive_directory_iterator(root, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

std::string GameDir::dos() const {
    return dosPathOf(path);
}

// Treats the host root as drive C: and turns each component to upper case, so /tmp/qeab12cd/grivo
// becomes C:\TMP\QEAB12CD\GRIVO. A name that does not fit 8.3 throws, because there is no short
// alias to fall back on. Repeated slashes are ignored.
std::string dosPathOf(const std::string& hostPath) {
    std::string dos = "C:";
    std::stringstream parts(hostPath);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        if (!isValidShortName(part))
            throw std::runtime_error("not a valid 8.3 name: " + part + " in " + hostPath);
        for (auto& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        dos += "\\" + part;
        any = true;
    }
    // The bare root needs its backslash, C:\, whereas longer paths end without one.
    return any ? dos : dos + "\\";
}

// Returns the bytes it wrote so that a test can later compare the file with them.
Bytes writeOriginalGame(const GameDir& game, uint32_t seed) {
    Bytes bank = makeOriginalBank(seed);
    writeHostFile(game / "GRIVO.SND", bank);
    return bank;
}

testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    auto result = testing::AssertionFailure();
    result << actual.size() << " bytes where " << expected.size() << " were expected";
    // When one side is a prefix of the other there is no differing byte to show, and the two sizes
    // already tell the story.
    if (at < actual.size() && at < expected.size())
        result << "; first difference at byte " << at << ": " << int{actual[at]} << " where "
               << int{expected[at]} << " was expected";
    return result;
}

// Runs argv without a shell, so arguments need no quoting, and looks argv[0] up in PATH. Standard
// output and error share one pipe and come back as one text. A program that cannot be started is
// reported in the output, with status left at its default.
CommandResult runCommand(const std::vector<std::string>& argv) {
    int pipeFds[2];
    // Close-on-exec keeps the raw pipe ends out of the child; the copies that dup2 puts on 1 and 2
    // stay open across the exec.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop below would never see end of file.
    close(pipeFds[1]);
    CommandResult result;
    if (spawned != 0) {
        close(pipeFds[0]);
        result.output = "cannot start " + argv[0];
        return result;
    }
    char buffer[4096];
    ssize_t got;
    // The output is drained before waitpid, because a child that fills the pipe would block and
    // never exit.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention for signals: a child killed by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// With -n sox has no input file, so the sound comes from the effects, for instance synth 1 sine
// 440. The position matters to sox: options before the path describe the output file, effects come
// after it.
void makeWav(const std::string& hostPath, const std::vector<std::string>& effects,
             const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"sox", "-q", "-n"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(hostPath);
    argv.insert(argv.end(), effects.begin(), effects.end());
    CommandResult made = runCommand(argv);
    if (made.status != 0) throw std::runtime_error("sox failed: " + made.output);
}

std::string describe(const Colours& colours) {
    return std::to_string(colours.fg) + " on " + std::to_string(colours.bg);
}

// Reverse is resolved first, so bold brightens whatever colour ends up in front. Bold ANSI 3
// becomes DOS 6 + 8 = 14. A default colour stays -1, and colours already in the bright range are
// not raised again.
Colours Cell::dos() const {
    int f = reverse ? bg : fg;
    int b = reverse ? fg : bg;
    Colours colours{dosOf(f), dosOf(b)};
    if (bold && f >= 0 && f < 8) colours.fg += 8;
    return colours;
}

// ---- Screen ----

const Cell& Screen::at(int r, int column) const {
    static const Cell outside;
    if (r < 1 || r > rows() || column < 1 || column > columns) return outside;
    return cells[static_cast<size_t>(r - 1)][static_cast<size_t>(column - 1)];
}

// The length is in cells, not bytes: a box character is one cell but three bytes of the result.
std::string Screen::text(int r, int column, int length) const {
    std::string result;
    for (int c = column; c < column + length; ++c) result += at(r, c).glyph;
    return result;
}

std::string Screen::row(int r) const {
    return text(r, 1, columns);
}

std::string Screen::trimmedRow(int r) const {
    std::string line = row(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Returns 0 when no row matches, which is free because rows start at 1. The screen row is trimmed
// but the wanted line is not, so a line with trailing spaces never matches.
int Screen::findRow(const std::string& line, int from) const {
    for (int r = from; r <= rows(); ++r)
        if (trimmedRow(r) == line) return r;
    return 0;
}

int Screen::findLines(const std::vector<std::string>& lines) const {
    if (lines.empty()) return 0;
    // The last start tried still leaves room for the whole block: three lines on 25 rows are tried
    // down to row 23.
    for (int r = 1; r + static_cast<int>(lines.size()) - 1 <= rows(); ++r) {
        bool all = true;
        for (size_t k = 0; k < lines.size() && all; ++k) {
            std::string want = lines[k];
            while (!want.empty() && want.back() == ' ') want.pop_back();
            all = trimmedRow(r + static_cast<int>(k)) == want;
        }
        if (all) return r;
    }
    return 0;
}

// Looks at one row at a time, so text that wraps onto the next row is not found.
bool Screen::contains(const std::string& wanted) const {
    for (int r = 1; r <= rows(); ++r)
        if (row(r).find(wanted) != std::string::npos) return true;
    return false;
}

std::string Screen::dump() const {
    std::ostringstream out;
    for (int r = 1; r <= rows(); ++r) {
        out << (r < 10 ? " " : "") << r << "|" << row(r) << "|\n";
    }
    return out.str();
}

// ---- Session ----

Session::Session(const std::string& workingDirectory, Options options)
    : options_(std::move(options)) {
    start(workingDirectory, std::nullopt);
}

Session::Session(const GameDir& game, Options options) : options_(std::move(options)) {
    start(game.path, game.home);
}

void Session::start(const std::string& workingDirectory, const std::optional<std::string>& home) {
    socket_ = control_ / "tmux.sock";
    const std::string sanitizerDir = control_ / "san";
    makeHostDirectory(sanitizerDir);
    // The program may run as another user. Mode 0711 lets it pass through the control directory to
    // names it knows, and 0777 lets it create sanitizer logs in san.
    chmod(control_.path.c_str(), 0711);
    chmod(sanitizerDir.c_str(), 0777);

    // An entry without a value is unset in the script, which differs from exporting it empty.
    // Inherited COLUMNS or LINES could contradict the size of the pane.
    std::map<std::string, std::optional<std::string>> env = {
        {"TERM", options_.term},           {"LANG", "C.UTF-8"},        {"LC_ALL", "C.UTF-8"},
        {"QUAVERLY_DRIVES", std::nullopt}, {"ESCDELAY", std::nullopt}, {"COLUMNS", std::nullopt},
        {"LINES", std::nullopt},
    };
    if (home) env["HOME"] = *home;
    // These come last, so a test's own settings win over the defaults and over HOME.
    for (const auto& [name, value] : options_.env) env[name] = value;

    // Only root can switch to another user, so for anyone else the option has no effect.
    bool dropRoot = options_.unprivileged && geteuid() == 0;
    if (dropRoot) {
        handOver(workingDirectory);
        if (home) handOver(*home);
    }

    const std::string q = shellQuote(control_.path);
    std::ostringstream script;
    // The wrapper survives Ctrl+C (a caught signal is reset to default in the program) and
    // stays alive afterwards, so the pane keeps what the program left on it.
    script << "trap : INT QUIT TSTP\n";
    for (const auto& [name, value] : env) {
        if (value)
            script << "export " << name << "=" << shellQuote(*value) << "\n";
        else
            script << "unset " << name << "\n";
    }
    // Keeps options that are already set and appends the log path after a colon: a=1 becomes
    // a=1:log_path=... These lines follow the exports above, so values from the test's environment
    // are kept too. Logging to files keeps reports off the pane and lets checkSanitizerLogs find
    // them.
    script << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=\"" << q
           << "/san/asan\n";
    script << "export UBSAN_OPTIONS=\"${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:"
              "log_path=\""
           << q << "/san/ubsan\n";
    std::ostringstream program;
    program << "stty -a > " << q << "/stty-before 2>&1\n";
    // The inner shell writes its own pid and then replaces itself with the program. The helpers
    // added below also end in exec, so the recorded pid remains that of the program. The file path
    // travels as $0 and the command as "$@", which avoids a second level of quoting.
    program << "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " << q << "/pid ";
    // Puts the program in its own process group and makes that group the terminal's foreground
    // one. Calling tcsetpgrp from the background raises SIGTTOU, which would stop the process, so
    // it is ignored for that moment. The default is restored because an ignored signal stays
    // ignored across exec.
    if (options_.ownJob)
        program << "perl -MPOSIX -e '$SIG{TTOU} = q(IGNORE); setpgid(0, 0); tcsetpgrp(0, $$); "
                   "$SIG{TTOU} = q(DEFAULT); exec @ARGV or die' ";
    if (dropRoot) program << "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    program << shellQuote(options_.binary);
    for (const std::string& argument : options_.arguments) program << " " << shellQuote(argument);
    program << "\n";
    // The order of these lines matters. The exit status must be saved before another command
    // overwrites $?, and the rename comes last, so once status exists it is complete and
    // stty-after has been written.
    program << "echo $? > " << q << "/status.part\n";
    program << "stty -a > " << q << "/stty-after 2>&1\n";
    program << "mv " << q << "/status.part " << q << "/status\n";
    // Here the program is started by a line typed into an interactive bash, so a test can stop it
    // and use the shell meanwhile. Otherwise the script runs it directly.
    if (options_.launcher) {
        // It outlives Ctrl+C, so that it still writes down how the program ended.
        writeHostText(control_ / "launch.sh", "#!/bin/sh\ntrap : INT QUIT\n" + program.str());
        chmod((control_ / "launch.sh").c_str(), 0755);
        script << "export PS1='$ ' PS2='' HISTFILE=/dev/null\n";
        script << "exec bash --norc --noprofile -i\n";
    } else {
        script << program.str() << "exec sleep 2147483647\n";
    }
    writeHostText(control_ / "run.sh", script.str());

    // A socket of its own gives each session a separate server, and -f /dev/null keeps the user's
    // tmux configuration out of the tests.
    CommandResult started = runCommand(
        {"tmux", "-u", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "e2e", "-x",
         std::to_string(options_.columns), "-y", std::to_string(options_.rows), "-c",
         workingDirectory, "sh", control_ / "run.sh"});
    if (started.status != 0) throw std::runtime_error("cannot start tmux: " + started.output);
    serverUp_ = true;
    if (options_.launcher) typeAtShell(control_ / "launch.sh");
}

// Needs the launcher option, as otherwise no shell is reading the pane.
void Session::typeAtShell(const std::string& line) {
    type(line);
    send("Enter");
}

std::string Session::sttyAtShell() {
    const std::string file = control_ / "stty-shell";
    // A file from an earlier call would end the wait at once with old modes. The shell writes to a
    // .part name and renames it, so the file appears complete.
    std::remove(file.c_str());
    typeAtShell("stty -a > " + shellQuote(file) + ".part; mv " + shellQuote(file) + ".part " +
                shellQuote(file));
    auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    while (!hostExists(file)) {
        if (std::chrono::steady_clock::now() > deadline) {
            // timedOut prints the last capture, so a fresh one is taken first. It throws, which is
            // what ends this loop.
            screen();
            timedOut("the shell to run stty", std::source_location::current());
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return readFile(file);
}

Session::~Session() {
    pid_t pid = 0;
    std::string pidText = readFile(control_ / "pid");
    if (fileHasLine(control_ / "pid")) pid = static_cast<pid_t>(std::atoi(pidText.c_str()));
    if (serverUp_) runCommand({"tmux", "-S", socket_, "kill-server"});
    // Zero means that no complete pid was recorded. It must not reach kill, where 0 addresses the
    // caller's own process group.
    if (pid <= 0) return;
    // The hangup normally ends the program; one that ignores it is killed.
    auto running = [pid] {
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    };
    for (int k = 0; k < 50 && running(); ++k) std::this_thread::sleep_for(pollInterval);
    if (running()) kill(pid, SIGKILL);
}

std::vector<std::string> Session::tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"tmux", "-u", "-S", socket_});
    return args;
}

std::string Session::tmuxOutput(std::vector<std::string> args) const {
    CommandResult result = runCommand(tmux(std::move(args)));
    if (result.status != 0) throw std::runtime_error("tmux failed: " + result.output);
    return result.output;
}

// Takes tmux key names such as Enter or Down. The repeats go into a single tmux call, so they
// reach the pane as one batch.
void Session::send(const std::string& key, int times) {
    std::vector<std::string> args = {"send-keys", "-t", "e2e"};
    for (int k = 0; k < times; ++k) args.push_back(key);
    tmuxOutput(args);
}

void Session::send(std::initializer_list<std::string> keys) {
    std::vector<std::string> args = {"send-keys", "-t", "e2e"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmuxOutput(args);
}

// With -l tmux sends the text as characters, so typing the word Enter does not press the key. The
// -- lets the text begin with a dash.
void Session::type(const std::string& text) {
    tmuxOutput({"send-keys", "-t", "e2e", "-l", "--", text});
}

// Keeps the capture in last_ for timeout messages. The options matter to parseCapture: -e includes
// the colour sequences and -N keeps trailing spaces.
Screen Session::screen() {
    PaneState state = pane();
    std::string output = tmuxOutput({"capture-pane", "-p", "-e", "-N", "-t", "e2e"});
    last_ = parseCapture(output, state.columns, state.rows);
    return last_;
}

// The fields are read in the order in which the format prints them, with the cursor's row before
// its column. tmux counts the cursor from 0 and Screen from 1, so "1 0 4 9 80 25" means alternate
// screen, hidden cursor, row 5, column 10, on 80 by 25.
Session::PaneState Session::pane() {
    std::istringstream in(tmuxOutput(
        {"display-message", "-p", "-t", "e2e",
         "#{alternate_on} #{cursor_flag} #{cursor_y} #{cursor_x} #{pane_width} #{pane_height}"}));
    PaneState state;
    int alternate = 0, cursor = 1;
    in >> alternate >> cursor >> state.cursorRow >> state.cursorColumn >> state.columns >>
        state.rows;
    state.alternateScreen = alternate != 0;
    state.cursorVisible = cursor != 0;
    ++state.cursorRow;
    ++state.cursorColumn;
    return state;
}

// Records the failure at the caller's line, adds any sanitizer reports, then throws, so it does
// not return. It shows last_ as it stands, so callers capture the screen just before.
void Session::timedOut(const std::string& what, std::source_location where) {
    std::string status = exited()
                             ? "the program has ended, status " +
                                   std::to_string(std::atoi(readFile(control_ / "status").c_str()))
                             : "the program is still running";
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "Timed out waiting for " << what << " (" << status << ")\nLast screen:\n"
        << last_.dump();
    checkSanitizerLogs(where);
    throw WaitTimedOut("timed out waiting for " + what);
}

Screen Session::waitFor(const Condition& condition, const std::string& what,
                        std::source_location where) {
    auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    for (;;) {
        bool ended = exited();  // before the capture: an ended program's screen is final
        Screen now = screen();
        if (condition(now)) return now;
        // The condition has been checked once more on the final screen by now. A program that has
        // ended cannot change it, so the wait fails at once and does not use up the timeout.
        if (ended || std::chrono::steady_clock::now() > deadline) timedOut(what, where);
        std::this_thread::sleep_for(pollInterval);
    }
}

Screen Session::waitForText(int r, int column, const std::string& wanted,
                            std::source_location where) {
    int length = 0;  // in cells: count UTF-8 lead bytes
    // Continuation bytes have 10 as their top bits and are not counted, so the six bytes of "┌─"
    // give a length of 2.
    for (char c : wanted) length += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return waitFor(
        [&](const Screen& s) { return s.text(r, column, length) == wanted; },
        "\"" + wanted + "\" at row " + std::to_string(r) + ", column " + std::to_string(column),
        where);
}

Screen Session::waitForText(int r, int column, const std::string& wanted, Colours colours,
                            std::source_location where) {
    int length = 0;
    for (char c : wanted) length += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    // Text and colours are judged on the same capture, and every cell of the text must have the
    // wanted colours, spaces included.
    return waitFor(
        [&](const Screen& s) {
            if (s.text(r, column, length) != wanted) return false;
            for (int c = column; c < column + length; ++c)
                if (s.coloursAt(r, c) != colours) return false;
            return true;
        },
        "\"" + wanted + "\" in " + describe(colours) + " at row " + std::to_string(r) +
            ", column " + std::to_string(column),
        where);
}

Screen Session::waitForRow(int r, const std::string& line, std::source_location where) {
    // trimmedRow drops trailing spaces, so the wanted line must lose them too or it could never
    // match.
    std::string want = line;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    return waitFor([&](const Screen& s) { return s.trimmedRow(r) == want; },
                   "row " + std::to_string(r) + " to read \"" + line + "\"", where);
}

Screen Session::waitForAnywhere(const std::string& wanted, std::source_location where) {
    return waitFor([&](const Screen& s) { return s.contains(wanted); },
                   "\"" + wanted + "\" anywhere on the screen", where);
}

// The script creates this file by renaming it after everything else, so its presence also means
// that sttyAfter can be read.
bool Session::exited() {
    return hostExists(control_ / "status");
}

// Returns the status as the shell saw it, so death by a signal shows as a number above 128.
// Sanitizer reports are raised as failures here, even if the status looks normal.
int Session::waitForExit(std::source_location where) {
    auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    while (!exited()) {
        if (std::chrono::steady_clock::now() > deadline) {
            screen();
            timedOut("the program to end", where);
        }
        std::this_thread::sleep_for(pollInterval);
    }
    checkSanitizerLogs(where);
    return std::atoi(readFile(control_ / "status").c_str());
}

// Waits for a complete line, because the session can be used before the program has started.
pid_t Session::programPid(std::source_location where) {
    auto deadline = std::chrono::steady_clock::now() + options_.timeout;
    while (!fileHasLine(control_ / "pid")) {
        if (std::chrono::steady_clock::now() > deadline) {
            screen();
            timedOut("the program to start", where);
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return static_cast<pid_t>(std::atoi(readFile(control_ / "pid").c_str()));
}

void Session::signal(int number) {
    kill(programPid(), number);
}

void Session::resize(int columns, int rows) {
    tmuxOutput(
        {"resize-window", "-t", "e2e", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string Session::sttyBefore() const {
    return readFile(control_ / "stty-before");
}
std::string Session::sttyAfter() const {
    return readFile(control_ / "stty-after");
}

// Asks tmux for the pane's terminal device and queries it from outside, so it works while the
// program is running and sends nothing to the pane.
std::string Session::sttyNow() const {
    std::string tty = tmuxOutput({"display-message", "-p", "-t", "e2e", "#{pane_tty}"});
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return runCommand({"stty", "-a", "-F", tty}).output;
}

bool Session::programStopped() {
    std::string stat = readFile("/proc/" + std::to_string(programPid()) + "/stat");
    size_t close = stat.rfind(')');
    // T is the state of a process stopped by a signal, as after Ctrl+Z.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Call it after the program has ended, since the modes to compare are recorded only then. The
// failures do not stop the test, so one call can report the screen, the cursor and the modes
// together.
void Session::expectTerminalRestored(std::source_location where) {
    PaneState state = pane();
    const char* file = where.file_name();
    int line = static_cast<int>(where.line());
    if (state.alternateScreen) ADD_FAILURE_AT(file, line) << "still on the alternate screen";
    if (!state.cursorVisible) ADD_FAILURE_AT(file, line) << "the cursor is still hidden";
    std::string before = sttyBefore(), after = sttyAfter();
    if (before.empty() || after.empty())
        ADD_FAILURE_AT(file, line) << "no terminal modes recorded (has the program ended?)";
    else if (before != after)
        ADD_FAILURE_AT(file, line) << "terminal modes differ.\nBefore:\n"
                                   << before << "After:\n"
                                   << after;
}

void Session::checkSanitizerLogs(std::source_location where) {
    // Both timedOut and waitForExit come here; the flag keeps one report from being raised twice
    // in a session.
    if (sanitizerChecked_) return;
    sanitizerChecked_ = true;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(control_ / "san", ignored))
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "sanitizer report " << entry.path().filename().string() << ":\n"
            << readFile(entry.path().string());
}

// ---- Main menu ----

const char* const menuItems[5] = {"", "    Build new SND     ", "  Modify existing SND ",
                                  "   Activate SND Mod   ", "   Sound Extractor    "};

// Item n sits on row 11 + n, so item 2 is on row 13. Its bar is DOS 15 on 3, which a terminal may
// show as bold ANSI 7 on ANSI 6. Returns 0 both when the menu is absent and when no item is
// highlighted.
int highlightedMenuItem(const Screen& screen) {
    if (screen.text(10, 30, 21) != menuTitle) return 0;
    for (int item = 1; item <= 4; ++item)
        if (screen.text(11 + item, 29, 22) == menuItems[item] &&
            screen.coloursAt(11 + item, 29) == Colours{15, 3})
            return item;
    return 0;
}

Screen waitForMenu(Session& session, std::source_location where) {
    return session.waitFor([](const Screen& s) { return highlightedMenuItem(s) != 0; },
                           "the main menu", where);
}

// Moves by the difference, so going from item 1 to 3 sends Down twice. The wait before Enter makes
// sure the bar has arrived; otherwise Enter could act on another item.
void chooseMenuItem(Session& session, int item, std::source_location where) {
    int current = highlightedMenuItem(waitForMenu(session, where));
    if (current < item) session.send("Down", item - current);
    if (current > item) session.send("Up", current - item);
    session.waitFor([item](const Screen& s) { return highlightedMenuItem(s) == item; },
                    "main menu item " + std::to_string(item) + " highlighted", where);
    session.send("Enter");
}

// Slots count from 1 to 30, with a filler at index 0.
const char* const slotNames[31] = {
    "",         "SHOTGUN",  "SHOT",   "RIFLE",    "BAZOOKA", "BLASTER", "THROW", "LARPA",
    "EXP3A",    "EXP3B",    "EXP2",   "EXP3",     "EXP4",    "EXP5",    "DIRT",  "BUMP",
    "DEATH1",   "DEATH2",   "DEATH3", "HURT1",    "HURT2",   "HURT3",   "ALIVE", "BEGIN",
    "DROPSHEL", "RELOADED", "MOVEUP", "MOVEDOWN", "SELECT",  "BOING",   "BURNER"};

// ---- File chooser ----

namespace {

constexpr Colours chooserBar{15, 2};

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// Checks three columns of twelve rows, at screen columns 7, 24 and 41, and reads 12 cells, enough
// for an 8.3 name with its dot. An empty result means that no bar is shown in the file pane.
std::string highlightedChooserFile(const Screen& screen) {
    for (int r = 9; r <= 20; ++r)
        for (int c = 0; c <= 2; ++c) {
            // Column 7 + 17c lies inside one bar only; neighbouring bars share their edges.
            int column = 7 + 17 * c;
            if (screen.coloursAt(r, column) == chooserBar)
                return trimmed(screen.text(r, column, 12));
        }
    return "";
}

std::string highlightedChooserDirectory(const Screen& screen) {
    for (int r = 9; r <= 20; ++r)
        if (screen.coloursAt(r, 62) == chooserBar) return trimmed(screen.text(r, 62, 12));
    return "";
}

Screen waitForChooser(Session& session, const std::string& title, const std::string& dosDirectory,
                      const std::string& extension, std::source_location where) {
    std::string root = dosDirectory.back() == '\\' ? dosDirectory : dosDirectory + "\\";
    std::string pathLine = root + "*." + extension;
    // Centres the title on an 80-column screen: a title of 20 characters starts at column 30.
    int titleColumn = 40 - static_cast<int>(title.size()) / 2;
    return session.waitFor(
        [&](const Screen& s) {
            return s.text(1, titleColumn, static_cast<int>(title.size())) == title &&
                   s.coloursAt(1, titleColumn) == (Colours{15, 4}) &&
                   trimmed(s.text(5, 5, 74)) == pathLine;
        },
        "the file chooser \"" + title + "\" listing " + pathLine, where);
}

// Steps down one entry at a time until the bar is on the name, then presses Enter. It sends no key
// to change panes or move up, so the pane must already have the focus. If the bar stops moving,
// the wait inside times out.
void enterInChooser(Session& session, ChooserPane pane, const std::string& name,
                    std::source_location where) {
    auto highlighted = [pane](const Screen& s) {
        return pane == ChooserPane::Files ? highlightedChooserFile(s)
                                          : highlightedChooserDirectory(s);
    };
    std::string under = highlighted(session.waitFor(
        [&](const Screen& s) { return !highlighted(s).empty(); }, "a chooser bar", where));
    for (int presses = 0; under != name; ++presses) {
        if (presses > 120) {
            session.screen();
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << name << " is not in the chooser pane\n"
                << session.lastScreen().dump();
            throw WaitTimedOut("looking for " + name);
        }
        session.send("Down");
        std::string before = under;
        // Waiting for a different name after each press keeps a capture taken before the redraw
        // from being mistaken for the next entry.
        under = highlighted(session.waitFor(
            [&](const Screen& s) {
                std::string now = highlighted(s);
                return !now.empty() && now != before;
            },
            "the chooser bar to move down from " + before + " towards " + name, where));
    }
    session.send("Enter");
}

// Returns the first executable match in PATH order, or an empty string. Empty PATH entries are
// skipped, so the current directory is not searched through them.
std::string hostProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':'))
        if (!directory.empty() && access((directory + "/" + name).c_str(), X_OK) == 0)
            return directory + "/" + name;
    return "";
}

}  // namespace e2e
