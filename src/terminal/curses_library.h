#pragma once
// ncurses, loaded when the full screen starts rather than with the program: the script
// commands never draw a screen, and loading the library with the program took about a
// quarter of a millisecond of each of their starts. Its calls keep their names here; call
// them only once load() has returned "".

// Without its function-like macros (move, clear, erase...), which would clash with ours.
#define NCURSES_NOMACROS
#include <curses.h>

#include <string>

struct term;

namespace curses {

// "" once the library is loaded (the first call loads it), else why it cannot be.
const std::string& load();

char* tigetstr(const char* name);
int tigetflag(const char* name);
// tiparm with the two numbers the program fills in.
char* tiparm(const char* format, int first, int second);
int setupterm(const char* name, int fd, int* error);
term* set_curterm(term* terminal);
int del_curterm(term* terminal);
term* cur_term();

SCREEN* newterm(const char* name, FILE* output, FILE* input);
SCREEN* set_term(SCREEN* screen);
void delscreen(SCREEN* screen);
int endwin();
int def_prog_mode();
int typeahead(int fd);
int resizeterm(int rows, int columns);
bool has_colors();
int start_color();
int assume_default_colors(int foreground, int background);
int init_pair(short pair, short foreground, short background);
int curs_set(int visibility);
int leaveok(WINDOW* window, bool leave);
int clearok(WINDOW* window, bool clear);
int werase(WINDOW* window);
int wmove(WINDOW* window, int row, int column);
int mvwaddch(WINDOW* window, int row, int column, chtype shown);
int mvwadd_wch(WINDOW* window, int row, int column, const cchar_t* shown);
int mvwaddstr(WINDOW* window, int row, int column, const char* text);
int setcchar(cchar_t* shown, const wchar_t* text, attr_t attributes, short pair,
             const void* options);
int wnoutrefresh(WINDOW* window);
int doupdate();

// The library's variables.
WINDOW* stdscr();
WINDOW* curscr();
int lines();
int columns();
int colours();
int colourPairs();
chtype alternateCharacter(char letter);

// COLOR_PAIR, which is a call of the library's without the macros.
inline chtype colourPair(int pair) {
    return NCURSES_BITS(pair, 0) & A_COLOR;
}

}  // namespace curses
