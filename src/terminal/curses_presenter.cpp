#include "terminal/curses_presenter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/cleanup.h"
#include "terminal/code_page.h"
#include "terminal/curses_library.h"
#include "terminal/line_drawing.h"
#include "terminal/render.h"
#include "terminal/size_notice.h"
#include "terminal/terminal_mode.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminfo.h"

namespace {

std::string capability(const char* name) {
    char* value = curses::tigetstr(name);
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

void setupColours(CursesPresenter& p) {
    p.colours = ColourMode::None;
    if (curses::has_colors() && curses::start_color() == OK)
        p.colours = colourModeFor(true, curses::colours(), curses::colourPairs());
    if (p.colours == ColourMode::None) return;
    curses::assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    int foregrounds = p.colours == ColourMode::Sixteen ? 16 : 8;
    for (int fg = 0; fg < foregrounds; ++fg)
        for (int bg = 0; bg < 8; ++bg) {
            CellLook look = cellLook(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg), p.colours);
            if (look.pair != 0)
                curses::init_pair(static_cast<short>(look.pair),
                                  static_cast<short>(look.foreground),
                                  static_cast<short>(look.background));
        }
}

void readSize(CursesPresenter& p) {
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        if (size.ws_row != curses::lines() || size.ws_col != curses::columns())
            curses::resizeterm(size.ws_row, size.ws_col);
    }
    p.rows = curses::lines();
    p.columns = curses::columns();
    p.tooSmall = p.rows < screenRows || p.columns < screenColumns;
}

void hideCursor(CursesPresenter& p) {
    curses::leaveok(curses::stdscr(), TRUE);
    if (!p.cursorVisible) return;
    curses::curs_set(0);
    p.cursorVisible = false;
}

void putCell(const CursesPresenter& p, int top, int left, int row, int column, const Cell& cell) {
    CellLook look = cellLook(cell.foreground, cell.background, p.colours);
    attr_t attributes = A_NORMAL;
    if (look.bold) attributes |= A_BOLD;
    if (look.reverse) attributes |= A_REVERSE;
    int y = top + row - 1, x = left + column - 1;
    char32_t glyph = cp437Glyph(cell.code);
    if (glyph >= 0x80 && !p.utf8) {
        NarrowGlyph narrow = narrowGlyphOf(cell.code, p.lineDrawing);
        chtype shown = narrow.letter
                           ? curses::alternateCharacter(narrow.letter)
                           : static_cast<chtype>(static_cast<unsigned char>(narrow.ascii));
        curses::mvwaddch(curses::stdscr(), y, x,
                         shown | attributes | curses::colourPair(look.pair));
        return;
    }
    wchar_t text[2] = {static_cast<wchar_t>(glyph), L'\0'};
    cchar_t shown;
    curses::setcchar(&shown, text, attributes, static_cast<short>(look.pair), nullptr);
    curses::mvwadd_wch(curses::stdscr(), y, x, &shown);
}

void notePresented(CursesPresenter& p, const Console& console) {
    p.presentedCursor = console.cursorShown;
    p.presentedRow = console.row;
    p.presentedColumn = console.column;
    p.lastFrame = console.pages[console.shownPage];
    p.lastDrawn = std::chrono::steady_clock::now();
    p.frameValid = true;
    p.presentedRevision = console.revision;
}

std::string utf8Code(uint8_t code) {
    return utf8Of(cp437Glyph(code));
}

// Looked up the long way only where the file is not where the database usually has it: a
// newterm that fails leaks, and one that succeeds reads the description itself.
bool knownType(const std::string& name) {
    return terminfoFileFound(name) || terminfoHasEntry(name);
}

// Before curses writes again: the terminal as curses believes it (attributes off, light grey
// on black, the cursor hidden) and its screen to be drawn afresh.
void handBackToCurses(CursesPresenter& p) {
    if (!p.direct) return;
    std::string bytes = p.colours == ColourMode::None ? "\x1b[m" : "\x1b[0;37;40m";
    if (p.cursorVisible) bytes += p.hideCursorBytes;
    writeAll(STDOUT_FILENO, bytes);
    p.cursorVisible = false;
    p.pen = AnsiPen{};
    p.frameValid = false;
    curses::clearok(curses::curscr(), TRUE);
}

// One write of the cells that changed and the cursor. A new frame is drawn on a window
// curses has just cleared, which also takes the terminal back after an endwin.
void drawDirect(CursesPresenter& p, const Console& console) {
    const Page& page = console.pages[console.shownPage];
    const int top = (p.rows - screenRows) / 2, left = (p.columns - screenColumns) / 2;
    const bool fresh = !p.frameValid;
    if (fresh) {
        curses::werase(curses::stdscr());
        curses::clearok(curses::curscr(), TRUE);
        curses::wnoutrefresh(curses::stdscr());
        curses::doupdate();
        p.pen = AnsiPen{};
        p.lastFrame = Page{};  // the blanks of the cleared window
    }
    std::string bytes = ansiUpdate(p.lastFrame, page, p.colours, top, left, utf8Code, p.pen);
    const bool shown = console.cursorShown && console.writtenPage == console.shownPage;
    if (shown) {
        const int row = top + console.row, column = left + std::min(console.column, screenColumns);
        if (p.pen.row != row || p.pen.column != column) {
            bytes += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
            p.pen.row = row;
            p.pen.column = column;
        }
    }
    if (fresh || shown != p.cursorVisible) bytes += shown ? p.showCursorBytes : p.hideCursorBytes;
    p.cursorVisible = shown;
    writeAll(STDOUT_FILENO, bytes);
}

// The curses screen for the terminal type; nullptr when the type is not known.
SCREEN* newScreen(const std::string& name) {
    SCREEN* screen = nullptr;
    // Plain "xterm" describes 8 colours, though every xterm has had 16 for decades.
    if (name == "xterm") {
        for (const char* better : {"xterm-16color", "xterm-256color"}) {
            if (knownType(better)) screen = curses::newterm(better, stdout, stdin);
            if (screen) break;
        }
    }
    if (!screen && knownType(name)) screen = curses::newterm(name.c_str(), stdout, stdin);
    return screen;
}

// The keyboard back as it was, and why the display cannot start.
std::string refuseFullScreen(const std::string& reason) {
    setKeyboardMode(STDIN_FILENO);
    return "Cannot use the terminal for the full-screen display: " + reason;
}

// Curses set up to draw, the bytes that undo it set first.
void setUpCurses(CursesPresenter& p) {
    // Before anything reaches the terminal: a fault cannot be held off.
    setResetBytes(capability("sgr0") + capability("cnorm") + capability("rmcup"));
    setKeyboardMode(STDIN_FILENO);
    curses::def_prog_mode();
    curses::typeahead(-1);  // otherwise ncurses stops drawing halfway when a key is waiting
    curses::curs_set(0);
    curses::leaveok(curses::stdscr(), TRUE);
    setupColours(p);
}

// What the terminal can do, as the draws use it.
void takeCapabilities(CursesPresenter& p) {
    p.hasAlternateScreen = !capability("rmcup").empty();
    p.clearBytes = capability("clear");
    p.lineDrawing = lineDrawingLetters(capability("acsc"), capability("smacs"));
    p.direct =
        p.utf8 && ansiLikeTerminal(p.colours != ColourMode::None, p.colours == ColourMode::Sixteen);
    p.showCursorBytes = capability("cnorm");
    p.hideCursorBytes = capability("civis");
    p.cursorVisible = false;
    p.pen = AnsiPen{};
}

}  // namespace

std::string startFullScreen(CursesPresenter& p) {
    // curs_set writes out at once what newterm queued (the alternate screen, the hidden
    // cursor): an ending signal waits for the end of the start, the bytes that undo it set.
    FatalSignalsHeld held;
    // ncurses keeps the mode it finds as the one an endwin goes back to: the keyboard's, so
    // that Ctrl+Z stays a key while curses starts and after each endwin. The start mode is
    // ours to restore.
    if (const std::string& failure = curses::load(); !failure.empty())
        return refuseFullScreen(failure);
    const char* term = std::getenv("TERM");
    std::string name = term ? term : "";
    SCREEN* screen = newScreen(name);
    if (!screen)
        return refuseFullScreen(name.empty() ? std::string("TERM is not set")
                                             : "the terminal type " + name + " is not known");
    curses::set_term(screen);
    // Without cursor addressing (TERM=dumb) every row would land on one line.
    if (capability("cup").empty()) {
        curses::endwin();
        curses::delscreen(screen);
        return refuseFullScreen("the terminal type " + name + " cannot move the cursor");
    }
    setUpCurses(p);
    takeCapabilities(p);
    // Until it has come back from an endwin, ncurses writes out after every cursor move:
    // a screen update would leave in several writes, each waking the terminal. Nothing is
    // shown yet, so going out and back in costs nothing visible. Direct updates are one
    // write anyway, and the alternate screen is entered once.
    if (!p.direct) curses::endwin();
    p.fullScreen = true;
    resizePending = 0;
    readSize(p);
    p.frameValid = false;
    return "";
}

void takeNewSize(CursesPresenter& p) {
    readSize(p);
    curses::clearok(curses::curscr(), TRUE);
    p.frameValid = false;
    p.noticeShown = false;
}

void showSizeNotice(CursesPresenter& p) {
    handBackToCurses(p);
    hideCursor(p);
    curses::werase(curses::stdscr());
    std::vector<std::string> lines = sizeNotice(p.columns, p.rows);
    int top =
        p.rows > static_cast<int>(lines.size()) ? (p.rows - static_cast<int>(lines.size())) / 2 : 0;
    for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < p.rows; ++i) {
        int left = (p.columns - static_cast<int>(lines[i].size())) / 2;
        curses::mvwaddstr(curses::stdscr(), top + static_cast<int>(i), left < 0 ? 0 : left,
                          lines[i].c_str());
    }
    curses::wnoutrefresh(curses::stdscr());
    curses::doupdate();
    p.frameValid = false;
    p.noticeShown = true;
}

void drawPage(CursesPresenter& p, const Console& console) {
    const Page& page = console.pages[console.shownPage];
    if (p.direct) {
        drawDirect(p, console);
        notePresented(p, console);
        return;
    }
    int top = (p.rows - screenRows) / 2, left = (p.columns - screenColumns) / 2;
    if (!p.frameValid) {
        curses::werase(curses::stdscr());
        for (int row = 1; row <= screenRows; ++row)
            for (int column = 1; column <= screenColumns; ++column)
                putCell(p, top, left, row, column, page[row - 1][column - 1]);
    } else {
        for (const CellChange& change : changedCells(p.lastFrame, page))
            putCell(p, top, left, change.row, change.column, change.cell);
    }
    bool shown = console.cursorShown && console.writtenPage == console.shownPage;
    if (!shown) hideCursor(p);
    if (shown) {
        curses::leaveok(curses::stdscr(), FALSE);
        curses::wmove(curses::stdscr(), top + console.row - 1,
                      left + std::min(console.column, screenColumns) - 1);
    }
    curses::wnoutrefresh(curses::stdscr());
    curses::doupdate();
    if (shown && !p.cursorVisible) {
        curses::curs_set(1);
        p.cursorVisible = true;
    }
    notePresented(p, console);
}

bool cursorAsPresented(const CursesPresenter& p, const Console& console) {
    if (!console.cursorShown && !p.presentedCursor) return true;
    return console.cursorShown == p.presentedCursor && console.row == p.presentedRow &&
           console.column == p.presentedColumn;
}

void pauseFullScreen(CursesPresenter& p) {
    if (!p.fullScreen) return;
    handBackToCurses(p);
    curses::endwin();
}

void endFullScreen(CursesPresenter& p) {
    if (!p.fullScreen) return;
    handBackToCurses(p);
    curses::endwin();
    clearResetBytes();
    p.fullScreen = false;
    // Without an alternate screen our page would stay behind the shell's prompt.
    if (!p.hasAlternateScreen) writeAll(STDOUT_FILENO, p.clearBytes);
}

void ringBell() {
    writeAll(STDOUT_FILENO, "\a");
}
