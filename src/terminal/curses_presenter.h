#pragma once
// The full-screen display: the console's shown page drawn through curses, centred in the
// window, with a notice in place of the page while the window is too small.

#include <chrono>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "terminal/ansi_writer.h"
#include "terminal/terminal_colours.h"

struct CursesPresenter {
    bool utf8 = false;
    bool fullScreen = false;
    bool hasAlternateScreen = false;
    std::string clearBytes;
    std::string lineDrawing;  // letters of the terminal's line-drawing set
    ColourMode colours = ColourMode::None;
    int rows = 0, columns = 0;
    bool tooSmall = false;
    bool noticeShown = false;
    // An ANSI-like terminal in a UTF-8 locale: updates are written as ansiUpdate's bytes, in
    // one write, and curses only starts, clears, shows the size notice and hands back.
    bool direct = false;
    AnsiPen pen;  // the terminal as the direct updates left it
    std::string showCursorBytes, hideCursorBytes;
    bool cursorVisible = false;  // as last set on the terminal
    bool presentedCursor = false;
    int presentedRow = 0, presentedColumn = 0;
    Page lastFrame{};
    bool frameValid = false;
    uint64_t presentedRevision = 0;
    std::chrono::steady_clock::time_point lastDrawn{};
};

// Starts the full-screen display on the standard streams; returns "" or why it cannot start.
std::string startFullScreen(CursesPresenter& presenter);
// The window's size changed (or may have): everything is drawn afresh at the next draw.
void takeNewSize(CursesPresenter& presenter);
void showSizeNotice(CursesPresenter& presenter);
// Draws the shown page and the cursor: only the cells that changed once a frame stands.
void drawPage(CursesPresenter& presenter, const Console& console);
// The screen already shows the console's cursor as it stands.
bool cursorAsPresented(const CursesPresenter& presenter, const Console& console);
// The terminal back to the shell for a while (Ctrl+Z); the next draw comes back.
void pauseFullScreen(CursesPresenter& presenter);
// The terminal back to the shell for good.
void endFullScreen(CursesPresenter& presenter);
// The bell, which stands in for the speaker.
void ringBell();
