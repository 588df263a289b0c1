// Whole-program figures of the real quaverly, run in a pseudo-terminal of this program's own
// (80x25, TERM=xterm-256color) so that every byte it writes and the moment it arrives are
// seen. Each figure is printed beside its floor, measured in the same run:
//   start-up to the menu (backup present)  vs  a bare ncurses program's first screen (built
//     beside this one as bare_curses), both timed to the last byte of their output
//   CPU while the main menu waits 10 s     vs  a program that only echoes, waiting as long
//   time from a key to its screen          vs  the echo program answering the same key
//   bytes for one Down (menu, editor, slot menu, files and directories panes, sound list)
//     vs  the bytes that repaint just the cells
//     that change, worked out from the console model driven through the same keys
//   extract all 30 sounds (F10 to the end of the pass)  vs  the same command lines N at a time
//     by a bare runner (and one at a time, for information), in turns
// Usage: program_bench QUAVERLY_BINARY GRIVO.SND [startup|screens|extraction], GRIVO.SND an
// original-shaped game bank.
// Prints figures only; nothing here passes or fails.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_menu.h"
#include "app/startup.h"
#include "bank/bank.h"
#include "console/keys.h"
#include "direct_run.h"
#include "terminal/code_page.h"
#include "terminal/terminal_colours.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile90(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 9 / 10)];
}

// ---- the floor programs, run as modes of this one

// Raw keyboard, every byte straight back: the least any program can do with a key.
int echoKeys() {
    struct termios mode;
    if (tcgetattr(0, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(0, TCSANOW, &mode);
    }
    ssize_t ignored = write(1, "ready", 5);
    (void)ignored;
    char bytes[256];
    for (;;) {
        ssize_t n = read(0, bytes, sizeof bytes);
        if (n <= 0) return 0;
        if (bytes[0] == 'q') return 0;
        ignored = write(1, bytes, static_cast<size_t>(n));
    }
}

// ---- a program in a pseudo-terminal

struct PtyProgram {
    int master = -1;
    pid_t pid = -1;
    std::string output;
    Clock::time_point started;
    Clock::time_point lastByte;
    bool ended = false;

    PtyProgram() = default;
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;
    ~PtyProgram() {
        if (pid > 0 && !ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& directory) {
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        started = Clock::now();
        pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            if (slave > 2) close(slave);
            close(master);
            if (chdir(directory.c_str()) != 0) _exit(126);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(slave);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        lastByte = started;
        return pid > 0;
    }

    // Reads until nothing has come for `quietMs` (or `limitMs` passed); returns the bytes.
    std::string settle(int quietMs, int limitMs = 10000) {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            struct pollfd fd = {master, POLLIN, 0};
            const int ready = poll(&fd, 1, quietMs);
            if (ready <= 0) break;
            char bytes[65536];
            ssize_t n = read(master, bytes, sizeof bytes);
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN) continue;
                break;  // the program is gone
            }
            lastByte = Clock::now();
            got.append(bytes, static_cast<size_t>(n));
            if (Clock::now() > deadline) break;
        }
        output += got;
        return got;
    }

    Clock::time_point send(const std::string& bytes) {
        const auto at = Clock::now();
        ssize_t ignored = write(master, bytes.data(), bytes.size());
        (void)ignored;
        return at;
    }

    // Waits for the end; returns when it came.
    Clock::time_point wait(int limitMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                ended = true;
                return Clock::now();
            }
            settle(1, 5);
            if (Clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                ended = true;
                return Clock::now();
            }
        }
    }

    // CPU time used so far, in milliseconds (scheduler nanoseconds where the kernel has them).
    double cpuMs() const {
        std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
        double nanoseconds = -1;
        if (schedstat >> nanoseconds) return nanoseconds / 1e6;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::vector<std::string> fields;
        std::string field;
        for (size_t i = close + 2; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += text[i];
            }
        }
        // utime and stime are fields 14 and 15 of the whole line, in clock ticks.
        if (fields.size() < 13) return -1;
        const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
        return 1000 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

// ---- the floor for bytes: the cells a key changes on the console model

// What a terminal needs at least to show the changed cells of `next`: per run of changed
// cells a cursor move (none when the cursor is already there), a colour change where the
// colours differ from the last ones written, and the glyphs in UTF-8. Gaps shorter than a
// cursor move are written through.
size_t repaintBytes(const Page& shown, const Page& next) {
    size_t bytes = 0;
    int lastFg = -1, lastBg = -1;
    int cursorRow = -1, cursorColumn = -1;
    auto sgrBytes = [](int fg, int bg) {
        int ansiFg = cursesColourOf(fg & 7) + (fg >= 8 ? 90 : 30);
        int ansiBg = cursesColourOf(bg & 7) + 40;
        return std::string("\x1b[" + std::to_string(ansiFg) + ";" + std::to_string(ansiBg) + "m")
            .size();
    };
    auto cellBytes = [&](const Cell& cell) {
        size_t n = utf8Of(cp437Glyph(cell.code)).size();
        if (cell.foreground != lastFg || cell.background != lastBg) {
            n += sgrBytes(cell.foreground, cell.background);
            lastFg = cell.foreground;
            lastBg = cell.background;
        }
        return n;
    };
    for (int row = 0; row < screenRows; ++row) {
        int column = 0;
        while (column < screenColumns) {
            if (shown[row][column] == next[row][column]) {
                ++column;
                continue;
            }
            const std::string move =
                "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
            if (cursorRow == row && cursorColumn < column && column - cursorColumn < 5) {
                for (int c = cursorColumn; c < column; ++c) bytes += cellBytes(next[row][c]);
            } else if (!(cursorRow == row && cursorColumn == column)) {
                bytes += move.size();
            }
            while (column < screenColumns && !(shown[row][column] == next[row][column]))
                bytes += cellBytes(next[row][column++]);
            cursorRow = row;
            cursorColumn = column;
        }
    }
    return bytes;
}

int changedCellCount(const Page& a, const Page& b) {
    int n = 0;
    for (int row = 0; row < screenRows; ++row)
        for (int column = 0; column < screenColumns; ++column)
            if (!(a[row][column] == b[row][column])) ++n;
    return n;
}

struct ScriptEnded {};

// Keys from a list; before each key is handed over, the shown page is kept.
struct RecordingTerminal : Terminal {
    Console* console = nullptr;
    std::deque<std::string> keys;
    std::vector<Page> before;  // the shown page when key i was read
    std::string readKey() override {
        if (keys.empty()) throw ScriptEnded{};
        before.push_back(console->pages[console->shownPage]);
        std::string key = keys.front();
        keys.pop_front();
        return key;
    }
    void waitForKey() override {}
    void present() override {}
    void tone(int, int) override {}
    [[noreturn]] void endProgram(const std::string&, int) override { throw ScriptEnded{}; }
};

// The same flow as the real program, in this process: the pages after each key.
std::vector<Page> modelPages(const std::string& gameDirectory,
                             const std::vector<std::string>& keys) {
    const fs::path here = fs::current_path();
    fs::current_path(gameDirectory);
    auto state = std::make_unique<ProgramState>();
    RecordingTerminal terminal;
    terminal.console = &state->console;
    terminal.keys.assign(keys.begin(), keys.end());
    state->terminal = &terminal;
    std::vector<Page> pages;
    if (std::string problem; makeHostDos(state->dos, problem)) {
        try {
            startUp(*state);
            runMainLoop(*state);
        } catch (const ScriptEnded&) {
        }
        pages = terminal.before;
        pages.push_back(state->console.pages[state->console.shownPage]);
    }
    fs::current_path(here);
    return pages;
}

// ---- figures

void figure(const char* name, const std::string& value, const std::string& floor,
            const std::string& target) {
    std::printf("FIGURE %s: %s | floor: %s | target: %s\n", name, value.c_str(), floor.c_str(),
                target.c_str());
    std::fflush(stdout);
}

std::string ms(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f ms", value);
    return text;
}

struct Setup {
    fs::path root;
    std::string game, home, binary, self, bareCurses;
    std::vector<std::string> env;

    Setup(const std::string& quaverly, const std::string& bank)
        : binary(fs::absolute(quaverly).string()) {
        char pattern[] = "/tmp/quaverly-program-bench-XXXXXX";
        root = mkdtemp(pattern);
        game = (root / "grivo").string();
        home = (root / "home").string();
        fs::create_directories(game);
        fs::create_directories(home);
        fs::copy_file(bank, game + "/GRIVO.SND");
        fs::copy_file(bank, game + "/ORIGINAL.SND");  // the backup is present
        // More banks, so that the files pane has somewhere to move.
        for (int k = 1; k <= 6; ++k)
            std::ofstream(game + "/MOD" + std::to_string(k) + ".SND") << "x";
        std::vector<char> me(4096, '\0');
        ssize_t n = readlink("/proc/self/exe", me.data(), me.size() - 1);
        self = n > 0 ? std::string(me.data(), static_cast<size_t>(n)) : "";
        bareCurses = (fs::path(self).parent_path() / "bare_curses").string();
        // Directories, so that the directories pane has somewhere to move.
        for (int k = 1; k <= 4; ++k) fs::create_directories(game + "/DIR" + std::to_string(k));
        const char* path = std::getenv("PATH");
        env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=" + home,
               std::string("PATH=") + (path ? path : "/usr/bin:/bin")};
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

constexpr int quietMs = 120;

// From the start to the last byte of the first screen, the program left waiting for a key.
double firstScreenMs(const Setup& setup, const std::string& binary, size_t* bytes) {
    PtyProgram p;
    p.start({binary}, setup.env, setup.game);
    std::string screen = p.settle(300);
    const double took =
        screen.find("Sound Extractor") != std::string::npos ? msSince(p.started, p.lastByte) : -1;
    if (bytes) *bytes = screen.size();
    p.send("\x1b");
    p.wait();
    return took;
}

// Start-up to the complete menu against a bare ncurses program's first screen, in turns.
void measureStartUp(const Setup& setup) {
    std::vector<double> program, bare, over;
    size_t programBytes = 0, bareBytes = 0;
    for (int run = 0; run < 21; ++run) {
        const bool bareFirst = run % 2 == 0;
        double b = bareFirst ? firstScreenMs(setup, setup.bareCurses, &bareBytes) : 0;
        const double q = firstScreenMs(setup, setup.binary, &programBytes);
        if (!bareFirst) b = firstScreenMs(setup, setup.bareCurses, &bareBytes);
        if (q < 0 || b < 0) continue;
        program.push_back(q);
        bare.push_back(b);
        over.push_back(q - b);
    }
    char value[160], floorText[200];
    std::snprintf(value, sizeof value, "%s (%zu bytes)", ms(median(program)).c_str(), programBytes);
    std::snprintf(floorText, sizeof floorText,
                  "%s (a bare ncurses program's first screen, %zu bytes; both to the last byte "
                  "of output)",
                  ms(median(bare)).c_str(), bareBytes);
    figure("start-up to the main menu, backup present", value, floorText,
           "at most 1 ms over the floor (over: " + ms(median(over)) + ", median of " +
               std::to_string(over.size()) + " paired runs)");
}

struct KeyFigure {
    std::vector<double> latencies;
    std::vector<double> bytes;
};

KeyFigure pressRepeatedly(PtyProgram& p, const std::string& key, const std::string& back,
                          int times) {
    KeyFigure f;
    for (int i = 0; i < times; ++i) {
        const auto sent = p.send(key);
        std::string got = p.settle(quietMs);
        if (!got.empty()) {
            f.latencies.push_back(msSince(sent, p.lastByte));
            f.bytes.push_back(static_cast<double>(got.size()));
        }
        p.send(back);
        p.settle(quietMs);
    }
    return f;
}

void measureScreens(const Setup& setup) {
    const std::string down = "\x1b[B", up = "\x1b[A", enter = "\r", esc = "\x1b";
    constexpr int repeats = 25;

    PtyProgram echo;
    echo.start({setup.self, "--echo"}, setup.env, setup.game);
    echo.settle(300);
    PtyProgram p;
    p.start({setup.binary}, setup.env, setup.game);
    const std::string first = p.settle(300);
    const bool applicationKeys = first.find("\x1b[?1h") != std::string::npos;
    const std::string keyDown = applicationKeys ? "\x1bOB" : down;
    const std::string keyUp = applicationKeys ? "\x1bOA" : up;

    // Waiting costs nothing: both programs sit in the same 10 seconds.
    const double programBefore = p.cpuMs(), echoBefore = echo.cpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double programCpu = p.cpuMs() - programBefore, echoCpu = echo.cpuMs() - echoBefore;
    const bool known = programBefore >= 0 && echoBefore >= 0;
    figure("CPU used while the main menu waits 10 s", known ? ms(programCpu) : "unavailable",
           known ? ms(echoCpu) + " (the echo program waiting as long)" : "unavailable",
           "under 10 ms");

    KeyFigure echoDown = pressRepeatedly(echo, keyDown, "", repeats);
    std::vector<double> echoEsc;
    for (int i = 0; i < repeats; ++i) {
        const auto sent = echo.send(esc);
        if (!echo.settle(quietMs).empty()) echoEsc.push_back(msSince(sent, echo.lastByte));
    }
    echo.send("q");
    echo.wait();

    KeyFigure menuDown = pressRepeatedly(p, keyDown, keyUp, repeats);
    p.send(enter);  // Build new SND: the editing screen
    p.settle(300);
    KeyFigure editorDown = pressRepeatedly(p, keyDown, keyUp, repeats);
    std::vector<double> escLatency, escBytes;
    for (int i = 0; i < repeats; ++i) {
        const auto sent = p.send(esc);
        std::string got = p.settle(quietMs);
        if (!got.empty()) {
            escLatency.push_back(msSince(sent, p.lastByte));
            escBytes.push_back(static_cast<double>(got.size()));
        }
        p.send(enter);
        p.settle(quietMs);
    }
    p.send(enter);  // the slot choice menu of slot 1
    p.settle(300);
    KeyFigure slotMenuDown = pressRepeatedly(p, keyDown, keyUp, repeats);
    p.send(esc);  // the editor
    p.settle(quietMs);
    p.send(esc);  // back at the menu, item 1
    p.settle(quietMs);
    p.send(keyDown);
    p.settle(quietMs);
    p.send(enter);  // Modify existing SND: the file chooser on the game's banks
    p.settle(300);
    KeyFigure filesDown = pressRepeatedly(p, keyDown, keyUp, repeats);
    p.send("\t");  // the directories pane
    p.settle(quietMs);
    KeyFigure directoriesDown = pressRepeatedly(p, keyDown, keyUp, repeats);
    p.send(esc);  // back at the menu, item 2
    p.settle(quietMs);
    p.send(keyDown);
    p.settle(quietMs);
    p.send(keyDown);
    p.settle(quietMs);
    p.send(enter);  // Sound Extractor: the file chooser, GRIVO.SND first
    p.settle(300);
    p.send(enter);  // the sound list
    p.settle(300);
    KeyFigure soundsDown = pressRepeatedly(p, keyDown, keyUp, repeats);
    p.send(esc);
    p.settle(quietMs);
    p.send(esc);
    p.wait();

    // The floors of the bytes: the same keys through the console model.
    const std::string mDown = extendedKey(scanDown), mUp = extendedKey(scanUp);
    // Indices: 0 menu Down, 3 editor Down, 5 Esc to the menu, 8 slot menu Down, 14 files
    // pane Down, 17 directories pane Down, 24 sound list Down.
    const std::vector<std::string> keys = {mDown, mUp,   "\r", mDown,  mUp,    "\x1b", "\r",
                                           "\r",  mDown, mUp,  "\x1b", "\x1b", mDown,  "\r",
                                           mDown, mUp,   "\t", mDown,  mUp,    "\x1b", mDown,
                                           mDown, "\r",  "\r", mDown,  mUp,    "\x1b"};
    std::vector<Page> pages = modelPages(setup.game, keys);
    auto floorOf = [&](size_t key) -> std::pair<size_t, int> {
        if (key + 1 >= pages.size()) return {0, 0};
        return {repaintBytes(pages[key], pages[key + 1]),
                changedCellCount(pages[key], pages[key + 1])};
    };
    const size_t wholeScreen = first.size();

    auto bytesFigure = [&](const char* where, const KeyFigure& f, size_t key) {
        auto [floorBytes, cells] = floorOf(key);
        const double got = median(f.bytes);
        char value[160], floorText[160], target[200];
        std::snprintf(value, sizeof value, "%.0f bytes (%.2fx the floor)", got,
                      floorBytes ? got / static_cast<double>(floorBytes) : 0.0);
        std::snprintf(floorText, sizeof floorText, "%zu bytes for the %d changed cells", floorBytes,
                      cells);
        std::snprintf(target, sizeof target,
                      "at most 1.25x the floor; no whole-screen repaint (the first screen took %zu "
                      "bytes)",
                      wholeScreen);
        std::string name = std::string("bytes written for one Down in ") + where;
        figure(name.c_str(), value, floorText, target);
    };
    bytesFigure("the main menu", menuDown, 0);
    bytesFigure("the editor", editorDown, 3);
    bytesFigure("the slot menu", slotMenuDown, 8);
    bytesFigure("the files pane", filesDown, 14);
    bytesFigure("the directories pane", directoriesDown, 17);
    bytesFigure("the sound list", soundsDown, 24);
    {
        auto [floorBytes, cells] = floorOf(5);
        char value[160], floorText[160];
        std::snprintf(value, sizeof value, "%.0f bytes", median(escBytes));
        std::snprintf(floorText, sizeof floorText, "%zu bytes for the %d changed cells", floorBytes,
                      cells);
        figure("bytes written for Esc from the editor to the menu (a new screen)", value, floorText,
               "none, for reference (the cell-by-cell floor knows no clearing, so a new screen "
               "beats it)");
    }

    const double echoMs = median(echoDown.latencies);
    figure("time from Down to its screen, main menu",
           ms(median(menuDown.latencies)) + " (90th percentile " +
               ms(percentile90(menuDown.latencies)) + ")",
           ms(echoMs) + " (the echo program)",
           "under 5 ms over the floor (over: " + ms(median(menuDown.latencies) - echoMs) + ")");
    figure("time from Down to its screen, editor", ms(median(editorDown.latencies)), ms(echoMs),
           "under 5 ms over the floor (over: " + ms(median(editorDown.latencies) - echoMs) + ")");
    figure("time from Down to its screen, files pane", ms(median(filesDown.latencies)), ms(echoMs),
           "under 5 ms over the floor (over: " + ms(median(filesDown.latencies) - echoMs) + ")");
    figure("time from Esc to its screen (editor to menu)",
           ms(median(escLatency)) + " (90th percentile " + ms(percentile90(escLatency)) +
               "; the lone-Esc wait, ESCDELAY, is 25 ms of it)",
           ms(median(echoEsc)) + " (the echo program)", "under 50 ms");
}

// Extract all 30 sounds of the game's bank in the real program (from F10 in the sound list to
// the end of the pass on screen) against the same 30 conversions run by sox directly.
void measureExtraction(const Setup& setup) {
    if (!runQuietly({"sox", "--version"})) {
        figure("extract all 30 sounds in the program", "not measured", "sox is missing", "-");
        return;
    }
    // The samples the extraction hands the converter, for the direct runs.
    const std::string direct = (setup.root / "direct").string();
    fs::create_directories(direct);
    {
        Dos dos;
        mapDrive(dos, 'C', setup.game);
        selectDrive(dos, 'C');
        DosFile bank;
        if (openFile(dos, "GRIVO.SND", OpenMode::Read, bank) != dosOk) return;
        EntryTable entries;
        if (readEntryTable(bank, EntryReading::OriginalBank, entries) != dosOk) return;
        for (int k = 1; k <= 30; ++k) {
            std::vector<char> samples(static_cast<size_t>(std::max(0, entries[k].length)));
            readAt(bank, entries[k].offset, samples.data(), static_cast<int32_t>(samples.size()));
            std::ofstream(direct + "/" + soundNames[k] + ".RAW", std::ios::binary)
                .write(samples.data(), static_cast<std::streamsize>(samples.size()));
        }
        closeFile(bank);
    }
    auto removeWavs = [](const std::string& directory) {
        for (int k = 1; k <= 30; ++k) fs::remove(directory + "/" + soundNames[k] + ".WAV");
    };

    PtyProgram p;
    p.start({setup.binary}, setup.env, setup.game);
    const std::string first = p.settle(300);
    const bool applicationKeys = first.find("\x1b[?1h") != std::string::npos;
    const std::string keyDown = applicationKeys ? "\x1bOB" : "\x1b[B";
    auto programPass = [&]() -> double {
        removeWavs(setup.game);
        for (int i = 0; i < 3; ++i) {
            p.send(keyDown);  // to Sound Extractor
            p.settle(quietMs);
        }
        p.send("\r");  // the file chooser on the game's banks: GRIVO.SND is first
        p.settle(300);
        p.send("\r");  // the sound list
        p.settle(300);
        const auto sent = p.send("\x1b[21~");  // F10: all sounds
        std::string got;
        for (int waited = 0; got.find("Press any key") == std::string::npos && waited < 600;
             ++waited)
            got += p.settle(50, 100);
        const bool ended = got.find("Press any key") != std::string::npos;
        const double took = msSince(sent, p.lastByte);
        p.send(" ");  // back to the menu, with Sound Extractor highlighted
        p.settle(quietMs);
        for (int i = 0; i < 3; ++i) {
            p.send("\x1b[A");
            p.settle(quietMs);
        }
        return ended ? took : -1;
    };
    // The program's command lines, as its shell gives them to the host's converter.
    std::vector<std::vector<std::string>> lines;
    for (int k = 1; k <= 30; ++k) {
        const std::string name = direct + "/" + soundNames[k];
        lines.push_back({"sox", "-D", "-r", "22050", "-e", "signed-integer", "-b", "8", "-t", "raw",
                         name + ".RAW", "-e", "unsigned-integer", name + ".WAV"});
    }
    cpu_set_t usable;
    const int processors =
        sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    const int atOnce = std::clamp(processors, 1, 4);  // as the program's shell chooses it
    auto directPass = [&](int n) {
        removeWavs(direct);
        const auto start = Clock::now();
        runAtOnce(lines, n);
        return msSince(start, Clock::now());
    };
    // Three take turns at going first: whichever follows a pause pays for the wake-up.
    std::vector<double> program, oneByOne, nByN, ratios, oneRatios;
    for (int run = 0; run < 18; ++run) {
        double took[3] = {-1, -1, -1};
        for (int i = 0; i < 3; ++i) {
            const int which = (i + run) % 3;
            took[which] = which == 0 ? programPass() : directPass(which == 1 ? 1 : atOnce);
        }
        if (took[0] < 0) continue;
        program.push_back(took[0]);
        oneByOne.push_back(took[1]);
        nByN.push_back(took[2]);
        ratios.push_back(took[0] / took[2]);
        oneRatios.push_back(took[0] / took[1]);
    }
    p.send("\x1b");
    p.wait();
    removeWavs(setup.game);
    char value[160], floor[400];
    std::snprintf(value, sizeof value,
                  "%.1f ms (%.3fx; median of %zu paired runs; %.3fx one at a time)",
                  median(program), median(ratios), ratios.size(), median(oneRatios));
    std::snprintf(floor, sizeof floor,
                  "%.1f ms (the same 30 command lines run %d at a time by a bare runner, the "
                  "WAVs written by sox itself; the program's output pipe, checked copy and "
                  "journal are not in it); %.1f ms one at a time, for information",
                  median(nByN), atOnce, median(oneByOne));
    figure(
        "extract all 30 sounds in the program, from the user's side (F10 in the sound list to "
        "its end on screen, game directory below the drive's root)",
        value, floor, "at most 1.05x the N-at-a-time runner");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--echo") == 0) return echoKeys();
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s QUAVERLY_BINARY GRIVO.SND [startup|screens|extraction]\n",
                     argv[0]);
        return 2;
    }
    const std::string only = argc == 4 ? argv[3] : "";
    signal(SIGPIPE, SIG_IGN);
    Setup setup(argv[1], argv[2]);
    if (only.empty() || only == "startup") measureStartUp(setup);
    if (only.empty() || only == "screens") measureScreens(setup);
    if (only.empty() || only == "extraction") measureExtraction(setup);
    return 0;
}
