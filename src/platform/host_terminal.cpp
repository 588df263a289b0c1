#include "platform/host_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/cleanup.h"
#include "platform/key_decoder.h"
#include "platform/player.h"
#include "platform/render.h"
#include "platform/terminfo.h"

// Without its function-like macros (move, clear, erase...), which would clash with ours.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

using Clock = std::chrono::steady_clock;

// What the signal handlers may touch.
volatile sig_atomic_t breakPending = 0;
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t suspendPending = 0;
int wakeReadEnd = -1;
int wakeWriteEnd = -1;
int keyboardFd = -1;  // set when the termios was changed
struct termios startTermios;
// Leaves the alternate screen, shows the cursor and resets attributes; set while full screen.
char resetBytes[256];
volatile sig_atomic_t resetLength = 0;

struct sigaction previousActions[NSIG];

void wake() {
    int saved = errno;
    if (wakeWriteEnd >= 0) {
        char byte = 0;
        ssize_t ignored = write(wakeWriteEnd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void onInterrupt(int) {
    breakPending = 1;
    wake();
}

void onResize(int) {
    resizePending = 1;
    wake();
}

// Ctrl+Z: the terminal is given back before the program stops, at its next step.
void onSuspend(int) {
    suspendPending = 1;
    wake();
}

void restoreFromSignal() {
    if (resetLength > 0) {
        ssize_t ignored = write(STDOUT_FILENO, resetBytes, static_cast<size_t>(resetLength));
        (void)ignored;
    }
    if (keyboardFd >= 0) tcsetattr(keyboardFd, TCSANOW, &startTermios);
}

void onFatal(int signal, siginfo_t* info, void*) {
    runCleanup();
    restoreFromSignal();
    sigaction(signal, &previousActions[signal], nullptr);
    // A fault comes back by itself when the instruction runs again (to a sanitizer's handler
    // if one was there); a sent signal has to be raised again.
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT || signal == SIGTERM ||
        signal == SIGHUP || signal == SIGQUIT)
        raise(signal);
}

void installHandlers() {
    int ends[2];
    if (pipe(ends) == 0) {
        for (int end : ends) {
            fcntl(end, F_SETFD, FD_CLOEXEC);
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        }
        wakeReadEnd = ends[0];
        wakeWriteEnd = ends[1];
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    // Restarted so that file and child-process calls elsewhere never see EINTR.
    action.sa_flags = SA_RESTART;
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = onSuspend;
    sigaction(SIGTSTP, &action, nullptr);

    struct sigaction fatal;
    std::memset(&fatal, 0, sizeof fatal);
    sigemptyset(&fatal.sa_mask);
    fatal.sa_flags = SA_SIGINFO | SA_RESETHAND;
    fatal.sa_sigaction = onFatal;
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        sigaction(signal, &fatal, &previousActions[signal]);
}

// Keys one at a time, no echo, Ctrl+C and Ctrl+Z still signals but without flushing
// typed-ahead keys. Ctrl+\ becomes a key instead of killing the program, and Ctrl+S and
// Ctrl+Q are keys too: with flow control on, Ctrl+S would seem to freeze the program.
void applyKeyboardMode(struct termios& mode) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    mode.c_lflag |= ISIG | NOFLSH;
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
}

void setKeyboardMode(int fd) {
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return;
    applyKeyboardMode(mode);
    tcsetattr(fd, TCSANOW, &mode);
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Only the character type: numbers and collation elsewhere keep the C rules. The C locale
// promises nothing beyond ASCII, so the screens keep to ASCII and line drawing there.
bool chooseLocale() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        // A locale that is not installed: its name still tells what the terminal expects.
        std::string asked;
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                asked = value;
                break;
            }
        }
        if (!localeNameIsUtf8(asked) ||
            (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "C.utf8")))
            std::setlocale(LC_CTYPE, "C");
    }
    return localeIsUtf8();
}

// Text for the normal screen: the glyph in the locale's encoding, ASCII where it is not UTF-8.
std::string localText(uint8_t code) {
    char32_t glyph = cp437Glyph(code);
    if (glyph < 0x80) return std::string(1, static_cast<char>(glyph));
    if (!localeIsUtf8()) return std::string(1, asciiFallbackOf(code));
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
    if (length == static_cast<size_t>(-1)) return std::string(1, asciiFallbackOf(code));
    return std::string(bytes, length);
}

std::string capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    return withoutPadding(value);
}

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

struct HostTerminal : Terminal {
    Console& console;
    bool keyboardIsTerminal = false;
    bool display = false;  // keyboard and screen are a terminal: full-screen pages possible
    bool utf8 = false;
    int escapeDelay = 25;

    KeyDecoder decoder;
    Clock::time_point lastByte{};
    bool inputEnded = false;

    SCREEN* screen = nullptr;
    bool fullScreen = false;
    bool hasAlternateScreen = false;
    std::string clearBytes;
    std::string lineDrawing;  // letters of the terminal's line-drawing set
    ColourMode colours = ColourMode::None;
    int rows = 0, columns = 0;
    bool tooSmall = false;
    bool noticeShown = false;
    bool cursorVisible = false;  // as last set on the terminal
    bool presentedCursor = false;
    int presentedRow = 0, presentedColumn = 0;
    Page lastFrame{};
    bool frameValid = false;
    uint64_t presentedRevision = 0;
    // Progress is drawn at most this often: each write to a terminal costs the work it shows.
    static constexpr std::chrono::milliseconds progressInterval{20};
    Clock::time_point lastDrawn{};
    bool ending = false;

    explicit HostTerminal(Console& console) : console(console) {}

    std::string readKey() override {
        checkBreak();
        checkSuspend();
        if (holdingKeys()) {
            // Not acted on unseen: they wait until the screen can be shown again.
            pumpInput(0);
            checkBreak();
            if (inputEnded) endProgram("Cannot read the keyboard: the input has ended", 1);
            return "";
        }
        if (decoder.keys.empty()) {
            pumpInput(0);
            if (escapeDelayPassed() || inputEnded) flushKeyDecoder(decoder);
            checkBreak();
        }
        if (decoder.keys.empty() && inputEnded)
            endProgram("Cannot read the keyboard: the input has ended", 1);
        return takeKey(decoder);
    }

    void waitForKey() override {
        present();
        for (;;) {
            checkBreak();
            checkSuspend();
            if ((!decoder.keys.empty() && !holdingKeys()) || inputEnded) return;
            if (resizePending) present();
            int wait = -1;
            if (keyDecoderWaiting(decoder)) {
                auto waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastByte)
                        .count();
                wait = waited >= escapeDelay ? 0 : static_cast<int>(escapeDelay - waited);
            }
            pumpInput(wait);
            if (escapeDelayPassed()) flushKeyDecoder(decoder);
        }
    }

    void present() override {
        checkBreak();
        checkSuspend();
        if (!display) return;
        if (!fullScreen) {
            if (console.shownPage == 0) return;
            startFullScreen();
        }
        bool resized = resizePending;
        if (resized) {
            resizePending = 0;
            readSize();
            clearok(curscr, TRUE);
            frameValid = false;
            noticeShown = false;
        }
        if (tooSmall) {
            if (!noticeShown) showSizeNotice();
            return;
        }
        if (frameValid && presentedRevision == console.revision && cursorAsPresented()) return;
        draw();
    }

    int presentProgress() override {
        checkBreak();
        checkSuspend();
        if (!display) return -1;
        const auto since = Clock::now() - lastDrawn;
        if (!frameValid || since >= progressInterval) {
            present();
            return -1;
        }
        if (presentedRevision == console.revision) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(progressInterval - since);
        return std::max(1, static_cast<int>(left.count()));
    }

    void tone(int, int) override {
        // The bell stands in for the speaker; never a flash, which would hide the screen.
        if (display) writeAll(STDOUT_FILENO, "\a");
    }

    [[noreturn]] void endProgram(const std::string& report, int status) override {
        if (ending) std::_Exit(status);
        ending = true;
        runCleanup();
        restoreTerminal();
        std::fflush(stdout);
        // A failure's messages are errors, kept apart from any output.
        FILE* messages = status == 0 ? stdout : stderr;
        if (console.shownPage == 0)
            std::fputs(pageText(console.pages[0], messageRows(), localText).c_str(), messages);
        if (!report.empty()) std::fprintf(messages, "%s\n", report.c_str());
        std::fflush(messages);
        std::exit(status);
    }

    // Rows above the cursor were written, even when left empty.
    int messageRows() const {
        if (console.writtenPage != 0) return 0;
        return console.pastEnd ? console.row : console.row - 1;
    }

    // -- keys

    void checkBreak() {
        if (takeBreak(decoder)) breakPending = 1;
        if (!breakPending || ending) return;
        // The break empties the keyboard queue; nothing typed ahead reaches the shell.
        if (keyboardIsTerminal) tcflush(STDIN_FILENO, TCIFLUSH);
        decoder.keys.clear();
        endProgram("*Break*", 1);
    }

    // While the size notice hides the screen.
    bool holdingKeys() const { return fullScreen && tooSmall; }

    void checkSuspend() {
        if (!suspendPending || ending) return;
        suspendPending = 0;
        suspend();
    }

    // The terminal goes back to the shell as it was, a sound ends, the converters stop with
    // the program, and after the continue everything else comes back as it was.
    void suspend() {
        if (fullScreen) endwin();
        if (keyboardFd >= 0) tcsetattr(keyboardFd, TCSANOW, &startTermios);
        stopPlaying();
        signalChildren(SIGSTOP);
        struct sigaction standard, ours;
        std::memset(&standard, 0, sizeof standard);
        sigemptyset(&standard.sa_mask);
        standard.sa_handler = SIG_DFL;
        sigaction(SIGTSTP, &standard, &ours);
        sigset_t stop, previous;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &stop, &previous);
        // With no shell to come back to (an orphaned process group) this does not stop.
        raise(SIGTSTP);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        sigaction(SIGTSTP, &ours, nullptr);
        if (keyboardFd >= 0) setKeyboardMode(keyboardFd);
        signalChildren(SIGCONT);
        if (!fullScreen) return;
        // The window may have changed meanwhile; drawn again in full either way.
        resizePending = 1;
        present();
    }

    bool escapeDelayPassed() const {
        return keyDecoderWaiting(decoder) &&
               Clock::now() - lastByte >= std::chrono::milliseconds(escapeDelay);
    }

    // Waits up to timeout milliseconds (-1: for ever) for input or a signal, and decodes one
    // read's worth of bytes. The queue stays short: nothing is read while keys wait.
    void pumpInput(int timeout) {
        if (inputEnded) return;
        struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeReadEnd, POLLIN, 0}};
        int count = wakeReadEnd >= 0 ? 2 : 1;
        int ready = poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready <= 0) return;
        if (count == 2 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (read(wakeReadEnd, drain, sizeof drain) > 0) {
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return;
        char bytes[256];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            inputEnded = true;
            return;
        }
        feedKeyBytes(decoder, std::string_view(bytes, static_cast<size_t>(n)));
        lastByte = Clock::now();
    }

    // -- screen

    void startFullScreen() {
        // ncurses keeps the mode it finds as the one to go back to: give it the one from the start.
        tcsetattr(STDIN_FILENO, TCSANOW, &startTermios);
        const char* term = std::getenv("TERM");
        std::string name = term ? term : "";
        // Plain "xterm" describes 8 colours, though every xterm has had 16 for decades.
        if (name == "xterm") {
            for (const char* better : {"xterm-16color", "xterm-256color"}) {
                if (terminfoHasEntry(better)) screen = newterm(better, stdout, stdin);
                if (screen) break;
            }
        }
        if (!screen && terminfoHasEntry(name)) screen = newterm(name.c_str(), stdout, stdin);
        if (!screen) {
            setKeyboardMode(STDIN_FILENO);
            display = false;
            endProgram("Cannot use the terminal for the full-screen display: " +
                           (name.empty() ? std::string("TERM is not set")
                                         : "the terminal type " + name + " is not known"),
                       1);
        }
        set_term(screen);
        // Without cursor addressing (TERM=dumb) every row would land on one line.
        if (capability("cup").empty()) {
            endwin();
            delscreen(screen);
            screen = nullptr;
            setKeyboardMode(STDIN_FILENO);
            display = false;
            endProgram("Cannot use the terminal for the full-screen display: the terminal type " +
                           name + " cannot move the cursor",
                       1);
        }
        setKeyboardMode(STDIN_FILENO);
        def_prog_mode();
        typeahead(-1);  // otherwise ncurses stops drawing halfway when a key is waiting
        curs_set(0);
        leaveok(stdscr, TRUE);
        setupColours();

        std::string reset = capability("sgr0") + capability("cnorm") + capability("rmcup");
        hasAlternateScreen = !capability("rmcup").empty();
        clearBytes = capability("clear");
        lineDrawing = lineDrawingLetters(capability("acsc"), capability("smacs"));
        if (reset.size() <= sizeof resetBytes) {
            std::memcpy(resetBytes, reset.data(), reset.size());
            resetLength = static_cast<sig_atomic_t>(reset.size());
        }
        // Until it has come back from an endwin, ncurses writes out after every cursor move:
        // a screen update would leave in several writes, each waking the terminal. Nothing is
        // shown yet, so going out and back in costs nothing visible.
        endwin();
        fullScreen = true;
        resizePending = 0;
        readSize();
        frameValid = false;
    }

    void setupColours() {
        colours = ColourMode::None;
        if (has_colors() && start_color() == OK) colours = colourModeFor(true, COLORS, COLOR_PAIRS);
        if (colours == ColourMode::None) return;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        int foregrounds = colours == ColourMode::Sixteen ? 16 : 8;
        for (int fg = 0; fg < foregrounds; ++fg)
            for (int bg = 0; bg < 8; ++bg) {
                CellLook look =
                    cellLook(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg), colours);
                if (look.pair != 0)
                    init_pair(static_cast<short>(look.pair), static_cast<short>(look.foreground),
                              static_cast<short>(look.background));
            }
    }

    void readSize() {
        struct winsize size;
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            if (size.ws_row != LINES || size.ws_col != COLS) resizeterm(size.ws_row, size.ws_col);
        }
        rows = LINES;
        columns = COLS;
        tooSmall = rows < screenRows || columns < screenColumns;
    }

    void showSizeNotice() {
        hideCursor();
        werase(stdscr);
        std::vector<std::string> lines = sizeNotice(columns, rows);
        int top =
            rows > static_cast<int>(lines.size()) ? (rows - static_cast<int>(lines.size())) / 2 : 0;
        for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
            int left = (columns - static_cast<int>(lines[i].size())) / 2;
            mvwaddstr(stdscr, top + static_cast<int>(i), left < 0 ? 0 : left, lines[i].c_str());
        }
        wnoutrefresh(stdscr);
        doupdate();
        frameValid = false;
        noticeShown = true;
    }

    void putCell(int top, int left, int row, int column, const Cell& cell) {
        CellLook look = cellLook(cell.foreground, cell.background, colours);
        attr_t attributes = A_NORMAL;
        if (look.bold) attributes |= A_BOLD;
        if (look.reverse) attributes |= A_REVERSE;
        int y = top + row - 1, x = left + column - 1;
        char32_t glyph = cp437Glyph(cell.code);
        if (glyph >= 0x80 && !utf8) {
            NarrowGlyph narrow = narrowGlyphOf(cell.code, lineDrawing);
            chtype shown = narrow.letter
                               ? NCURSES_ACS(narrow.letter)
                               : static_cast<chtype>(static_cast<unsigned char>(narrow.ascii));
            mvwaddch(stdscr, y, x, shown | attributes | COLOR_PAIR(look.pair));
            return;
        }
        wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
        cchar_t shown;
        setcchar(&shown, text, attributes, static_cast<short>(look.pair), nullptr);
        mvwadd_wch(stdscr, y, x, &shown);
    }

    void draw() {
        const Page& page = console.pages[console.shownPage];
        int top = (rows - screenRows) / 2, left = (columns - screenColumns) / 2;
        if (!frameValid) {
            werase(stdscr);
            for (int row = 1; row <= screenRows; ++row)
                for (int column = 1; column <= screenColumns; ++column)
                    putCell(top, left, row, column, page[row - 1][column - 1]);
        } else {
            for (const CellChange& change : changedCells(lastFrame, page))
                putCell(top, left, change.row, change.column, change.cell);
        }
        bool shown = console.cursorShown && console.writtenPage == console.shownPage;
        if (!shown) hideCursor();
        if (shown) {
            leaveok(stdscr, FALSE);
            wmove(stdscr, top + console.row - 1,
                  left + std::min(console.column, screenColumns) - 1);
        }
        wnoutrefresh(stdscr);
        doupdate();
        if (shown && !cursorVisible) {
            curs_set(1);
            cursorVisible = true;
        }
        presentedCursor = console.cursorShown;
        presentedRow = console.row;
        presentedColumn = console.column;
        lastFrame = page;
        lastDrawn = Clock::now();
        frameValid = true;
        presentedRevision = console.revision;
    }

    bool cursorAsPresented() const {
        if (!console.cursorShown && !presentedCursor) return true;
        return console.cursorShown == presentedCursor && console.row == presentedRow &&
               console.column == presentedColumn;
    }

    void hideCursor() {
        leaveok(stdscr, TRUE);
        if (!cursorVisible) return;
        curs_set(0);
        cursorVisible = false;
    }

    void restoreTerminal() {
        if (fullScreen) {
            endwin();
            resetLength = 0;
            fullScreen = false;
            // Without an alternate screen our page would stay behind the shell's prompt.
            if (!hasAlternateScreen) writeAll(STDOUT_FILENO, clearBytes);
        }
        if (keyboardFd >= 0) {
            tcsetattr(keyboardFd, TCSANOW, &startTermios);
            keyboardFd = -1;
        }
    }
};

}  // namespace

std::unique_ptr<Terminal> openHostTerminal(Console& console) {
    auto terminal = std::make_unique<HostTerminal>(console);
    terminal->utf8 = chooseLocale();
    terminal->escapeDelay = escapeDelayFrom(std::getenv("ESCDELAY"));
    // Ours before ncurses starts, so it leaves the signals to us.
    installHandlers();
    terminal->keyboardIsTerminal = isatty(STDIN_FILENO) == 1;
    if (terminal->keyboardIsTerminal && tcgetattr(STDIN_FILENO, &startTermios) == 0) {
        keyboardFd = STDIN_FILENO;
        setKeyboardMode(STDIN_FILENO);
        terminal->display = isatty(STDOUT_FILENO) == 1;
    }
    return terminal;
}
