#pragma once
// End-to-end harness: runs the real quaverly in a pseudo-terminal inside a private tmux
// server and reads the screen back through tmux. Every Session has its own server, so tests
// can run in parallel. A wait that times out fails the test with the last screen printed
// and throws, so the test stops there (the Session is still torn down).

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace e2e {

using std::chrono::milliseconds;

// A host tree with short lower-case names only, so that the program shows it under C: as
// itself in upper case (/tmp/qe1x2y3z/grivo is C:\TMP\QE1X2Y3Z\GRIVO). It holds the game
// directory and a home directory, which the Session makes the program's HOME (drive D:).
struct GameDir {
    GameDir();
    ~GameDir();
    GameDir(const GameDir&) = delete;
    GameDir& operator=(const GameDir&) = delete;

    std::string root;  // host path of the tree
    std::string path;  // the game directory, root + "/grivo"
    std::string home;  // root + "/home"

    std::string operator/(const std::string& relative) const { return path + "/" + relative; }
    std::string dos() const;  // the game directory as the program names it
};

// The DOS path under C: of a host path whose components are valid 8.3 names.
std::string dosPathOf(const std::string& hostPath);

// Writes an original-shaped GRIVO.SND into the game directory and returns its bytes.
Bytes writeOriginalGame(const GameDir& game, uint32_t seed = 1);

// Equal byte strings; otherwise says where they first differ (printing whole banks helps
// nobody).
testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected);

struct CommandResult {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // stdout and stderr together
};
// Runs a host program (no shell) and waits for it.
CommandResult runCommand(const std::vector<std::string>& argv);

// Makes a WAV file with sox (16-bit, 44.1 kHz, mono, unless the options say otherwise), from
// sox effects such as {"synth", "0.3", "sine", "440"}.
void makeWav(const std::string& hostPath,
             const std::vector<std::string>& effects = {"synth", "0.3", "sine", "440"},
             const std::vector<std::string>& options = {"-r", "44100", "-c", "1", "-b", "16"});

// Colours as DOS numbers: foreground 0-15, background 0-7; -1 is the terminal's default.
struct Colours {
    int fg = -1;
    int bg = -1;
    bool operator==(const Colours&) const = default;
};
std::string describe(const Colours& colours);

struct Cell {
    std::string glyph = " ";  // one character, UTF-8
    int fg = -1, bg = -1;     // terminal colour index (ANSI order, 0-255); -1 default
    bool bold = false, reverse = false, written = false;
    Colours dos() const;  // bold on colours 0-7 counts as bright, as on an 8-colour terminal
};

// One capture of the pane. Rows and columns count from 1, as in the program.
struct Screen {
    int columns = 0;
    std::vector<std::vector<Cell>> cells;

    int rows() const { return static_cast<int>(cells.size()); }
    const Cell& at(int row, int column) const;
    std::string row(int row) const;                           // full width, UTF-8
    std::string text(int row, int column, int length) const;  // `length` cells
    std::string trimmedRow(int row) const;                    // trailing blanks removed
    Colours coloursAt(int row, int column) const { return at(row, column).dos(); }
    // The first row whose trimmed text equals `line`, or 0.
    int findRow(const std::string& line, int from = 1) const;
    // The first row where `lines` stand on consecutive rows (trailing blanks ignored), or 0.
    int findLines(const std::vector<std::string>& lines) const;
    bool contains(const std::string& text) const;
    std::string dump() const;  // numbered rows, for failure messages
};

struct Options {
    std::string term = "xterm-256color";
    // Extra environment: a value sets the variable, nullopt removes it. HOME is the
    // GameDir's home when the working directory is a GameDir's, LANG and LC_ALL C.UTF-8,
    // QUAVERLY_DRIVES and ESCDELAY unset, unless given here.
    std::map<std::string, std::optional<std::string>> env;
    int columns = 80;
    int rows = 25;
    // When the tests run as root, run the program as nobody (so that file permissions
    // hold) after handing the working directory and home over to it.
    bool unprivileged = false;
    std::string binary = QUAVERLY_BINARY;
    // The program's command line after its name (a command for scripts, say).
    std::vector<std::string> arguments;
    // The program runs as a job-control shell runs it: its own process group, the terminal's
    // foreground, with a parent in the session. Only then can Ctrl+Z stop it.
    bool ownJob = false;
    // The program is started as a user's launcher script starts it (a shell script that does
    // not exec it), typed at an interactive bash in the pane: Ctrl+Z stops the launcher and the
    // program together, the shell takes the terminal back, and fg continues both.
    bool launcher = false;
    milliseconds timeout{10000};
};

class Session {
  public:
    // Starts the program in `workingDirectory`.
    explicit Session(const std::string& workingDirectory, Options options = {});
    explicit Session(const GameDir& game, Options options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Keys by tmux name: Up, Down, Left, Right, Home, End, Enter, Escape, Tab, BSpace, F1 to
    // F12, PPage, NPage, IC, DC, C-c, M-x, or a single character. Send Escape on its own
    // (not in one call with the next key), or the program may take the two for Alt+key.
    void send(const std::string& key, int times = 1);
    void send(std::initializer_list<std::string> keys);
    void type(const std::string& text);  // literal text

    Screen screen();  // a fresh capture
    std::string row(int row) { return screen().row(row); }
    std::string trimmedRow(int row) { return screen().trimmedRow(row); }
    std::string text(int row, int column, int length) { return screen().text(row, column, length); }
    Colours colourAt(int row, int column) { return screen().coloursAt(row, column); }
    std::string glyphAt(int row, int column) { return screen().at(row, column).glyph; }
    const Screen& lastScreen() const { return last_; }

    using Condition = std::function<bool(const Screen&)>;
    // Polls the screen until the condition holds; returns that screen.
    Screen waitFor(const Condition& condition, const std::string& what,
                   std::source_location where = std::source_location::current());
    Screen waitForText(int row, int column, const std::string& text,
                       std::source_location where = std::source_location::current());
    Screen waitForText(int row, int column, const std::string& text, Colours colours,
                       std::source_location where = std::source_location::current());
    Screen waitForRow(int row, const std::string& line,
                      std::source_location where = std::source_location::current());
    Screen waitForAnywhere(const std::string& text,
                           std::source_location where = std::source_location::current());

    // Waits for the program to end; returns its exit status (128 + signal when killed).
    int waitForExit(std::source_location where = std::source_location::current());
    bool exited();
    pid_t programPid(std::source_location where = std::source_location::current());
    void signal(int number);  // to the program
    void resize(int columns, int rows);

    struct PaneState {
        bool alternateScreen = false;
        bool cursorVisible = true;
        int cursorRow = 0, cursorColumn = 0;  // from 1
        int columns = 0, rows = 0;
    };
    PaneState pane();
    // The terminal modes before the program started and after it ended (`stty -a`).
    std::string sttyBefore() const;
    std::string sttyAfter() const;
    // The pane's terminal modes now (`stty -a` on its terminal).
    std::string sttyNow() const;
    // The program is stopped (by Ctrl+Z or a signal).
    bool programStopped();
    // With a launcher: a command line typed at the shell, while the program is stopped.
    void typeAtShell(const std::string& line);
    // With a launcher: the terminal modes as the shell runs its commands now (`stty -a`
    // typed at it).
    std::string sttyAtShell();
    // After the end: not on the alternate screen, cursor visible, tty modes as before.
    void expectTerminalRestored(std::source_location where = std::source_location::current());

  private:
    void start(const std::string& workingDirectory, const std::optional<std::string>& home);
    std::vector<std::string> tmux(std::vector<std::string> args) const;
    std::string tmuxOutput(std::vector<std::string> args) const;
    [[noreturn]] void timedOut(const std::string& what, std::source_location where);
    void checkSanitizerLogs(std::source_location where);

    Options options_;
    TempDir control_;  // socket, wrapper script, status and stty files
    std::string socket_;
    Screen last_;
    bool serverUp_ = false;
    bool sanitizerChecked_ = false;
};

// Main menu helpers.
inline constexpr const char* menuTitle = " Grivo Quaverly v1.3 ";
extern const char* const menuItems[5];  // [1..4]
// The highlighted item (15 on 3) of the main menu on this screen, or 0.
int highlightedMenuItem(const Screen& screen);
Screen waitForMenu(Session& session, std::source_location where = std::source_location::current());
// From the menu on screen: moves the highlight to `item` and presses Enter.
void chooseMenuItem(Session& session, int item,
                    std::source_location where = std::source_location::current());

// The 30 sound names by slot, [1..30]: the test's own copy, so a misspelt table shows.
extern const char* const slotNames[31];

// File chooser helpers. The name under the files pane's bar, or "" when the bar is not shown.
std::string highlightedChooserFile(const Screen& screen);
// The entry under the directories pane's bar, or "".
std::string highlightedChooserDirectory(const Screen& screen);
// Waits for the chooser with this title (blanks included) listing `dosDirectory` (as
// dosPathOf gives it) for files with `extension`.
Screen waitForChooser(Session& session, const std::string& title, const std::string& dosDirectory,
                      const std::string& extension,
                      std::source_location where = std::source_location::current());
enum class ChooserPane { Files, Directories };
// Presses Down in the pane, which must be the active one, until `name` is under its bar, then
// Enter. Fails when the bar stops moving before it gets there.
void enterInChooser(Session& session, ChooserPane pane, const std::string& name,
                    std::source_location where = std::source_location::current());

struct WaitTimedOut : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a program of the host is found on PATH, "" when nowhere.
std::string hostProgram(const std::string& name);

}  // namespace e2e
