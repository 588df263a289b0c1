// The floor of start-up to the first screen: a bare ncurses program that starts the screen
// in colour, draws a framed 80x25 page of light grey on blue, as the main menu has it, and
// waits for a key. Nothing else: no files, no settings, no signal handling of its own.

#include <clocale>

#define NCURSES_NOMACROS
#include <curses.h>

int main() {
    std::setlocale(LC_CTYPE, "");
    initscr();
    cbreak();
    noecho();
    curs_set(0);
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLUE);
    init_pair(2, COLOR_WHITE, COLOR_CYAN);
    wbkgdset(stdscr, ' ' | COLOR_PAIR(1));
    werase(stdscr);
    wattrset(stdscr, COLOR_PAIR(1));
    box(stdscr, 0, 0);
    mvwaddstr(stdscr, 11, 28, "    Build new SND     ");
    mvwaddstr(stdscr, 12, 28, "  Modify existing SND ");
    mvwaddstr(stdscr, 13, 28, "   Activate SND Mod   ");
    mvwaddstr(stdscr, 14, 28, "   Sound Extractor    ");
    mvwchgat(stdscr, 11, 28, 22, A_BOLD, 2, nullptr);
    wrefresh(stdscr);
    wgetch(stdscr);
    endwin();
    return 0;
}
