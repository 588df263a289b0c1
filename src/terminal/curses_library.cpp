/*
 * Opens ncurses at run time and passes the program's curses calls on to it through pointers. One
 * macro list is expanded three times, into a pointer, its look-up and a forwarding function, so
 * the three cannot drift apart; a new call goes into the list and needs its declaration in the
 * header. The pointers are null until load() has run, and one whose name was not found stays null,
 * so a forwarder called too early or after a failure would go through a null pointer.
 */
#include "terminal/curses_library.h"

#include <dlfcn.h>

// Each call the program makes: its name, result, parameters and arguments.
#define QUAVERLY_CURSES_CALLS(X)                                                                  \
    X(tigetstr, char*, (const char* name), (name))                                                \
    X(tigetflag, int, (const char* name), (name))                                                 \
    X(setupterm, int, (const char* name, int fd, int* error), (name, fd, error))                  \
    X(set_curterm, term*, (term * terminal), (terminal))                                          \
    X(del_curterm, int, (term * terminal), (terminal))                                            \
    X(newterm, SCREEN*, (const char* name, FILE* output, FILE* input), (name, output, input))     \
    X(set_term, SCREEN*, (SCREEN * screen), (screen))                                             \
    X(delscreen, void, (SCREEN * screen), (screen))                                               \
    X(endwin, int, (), ())                                                                        \
    X(def_prog_mode, int, (), ())                                                                 \
    X(typeahead, int, (int fd), (fd))                                                             \
    X(resizeterm, int, (int rows, int columns), (rows, columns))                                  \
    X(has_colors, bool, (), ())                                                                   \
    X(start_color, int, (), ())                                                                   \
    X(assume_default_colors, int, (int foreground, int background), (foreground, background))     \
    X(init_pair, int, (short pair, short foreground, short background),                           \
      (pair, foreground, background))                                                             \
    X(curs_set, int, (int visibility), (visibility))                                              \
    X(leaveok, int, (WINDOW * window, bool leave), (window, leave))                               \
    X(clearok, int, (WINDOW * window, bool clear), (window, clear))                               \
    X(werase, int, (WINDOW * window), (window))                                                   \
    X(wmove, int, (WINDOW * window, int row, int column), (window, row, column))                  \
    X(mvwaddch, int, (WINDOW * window, int row, int column, chtype shown),                        \
      (window, row, column, shown))                                                               \
    X(mvwadd_wch, int, (WINDOW * window, int row, int column, const cchar_t* shown),              \
      (window, row, column, shown))                                                               \
    X(mvwaddstr, int, (WINDOW * window, int row, int column, const char* text),                   \
      (window, row, column, text))                                                                \
    X(setcchar, int,                                                                              \
      (cchar_t * shown, const wchar_t* text, attr_t attributes, short pair, const void* options), \
      (shown, text, attributes, pair, options))                                                   \
    X(wnoutrefresh, int, (WINDOW * window), (window))                                             \
    X(doupdate, int, (), ())

namespace {

// For wmove this gives a member int (*wmove)(WINDOW* window, int row, int column), set to null.
#define QUAVERLY_CURSES_POINTER(name, result, parameters, arguments) \
    result(*name) parameters = nullptr;

// Filled once by open() and only read afterwards. tiparm stands outside the list because it is
// variadic, and a forwarder cannot pass on an open argument list.
struct Library {
    QUAVERLY_CURSES_CALLS(QUAVERLY_CURSES_POINTER)
    char* (*tiparm)(const char*, ...) = nullptr;
    // These hold the addresses of the library's variables, not their values: curses changes the
    // variables when a screen starts or is resized, and a copy taken at load time would go stale.
    term** cur_term = nullptr;
    WINDOW** stdscr = nullptr;
    WINDOW** curscr = nullptr;
    int* LINES = nullptr;
    int* COLS = nullptr;
    int* COLORS = nullptr;
    int* COLOR_PAIRS = nullptr;
    // An array in the library, so the symbol's address is already that of its first element and
    // needs no second level of pointer.
    chtype* acs_map = nullptr;
};
Library library;

// Looks up one name and stores it as whatever pointer type the member has. The cast checks
// nothing: a signature in the list that differs from the library's would compile and go wrong at
// the call. Only the first missing name is reported, as later ones find failure already filled.
template <typename Found>
bool take(void* handle, const char* name, Found& found, std::string& failure) {
    found = reinterpret_cast<Found>(dlsym(handle, name));
    if (!found && failure.empty())
        failure = std::string(QUAVERLY_CURSES_SONAME) + " has no " + name;
    return found != nullptr;
}

// The library (with terminfo's, which it needs) and every name the program uses.
std::string open() {
    // RTLD_LOCAL keeps the library's names out of the global scope, so they are reached through
    // this handle, whose search also covers the libraries it depends on. The handle is never
    // closed, since the pointers must stay valid until the program ends.
    void* handle = dlopen(QUAVERLY_CURSES_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return dlerror();
    std::string failure;
// The name serves twice: as text for dlsym and as the member that receives the address.
#define QUAVERLY_CURSES_TAKE(name, result, parameters, arguments) \
    take(handle, #name, library.name, failure);
    QUAVERLY_CURSES_CALLS(QUAVERLY_CURSES_TAKE)
    take(handle, "tiparm", library.tiparm, failure);
    take(handle, "cur_term", library.cur_term, failure);
    take(handle, "stdscr", library.stdscr, failure);
    take(handle, "curscr", library.curscr, failure);
    take(handle, "LINES", library.LINES, failure);
    take(handle, "COLS", library.COLS, failure);
    take(handle, "COLORS", library.COLORS, failure);
    take(handle, "COLOR_PAIRS", library.COLOR_PAIRS, failure);
    take(handle, "acs_map", library.acs_map, failure);
    return failure;
}

}  // namespace

namespace curses {

// The static is initialised on the first call only, so a failure is remembered too and later calls
// return the same text without trying again.
const std::string& load() {
    static const std::string failure = open();
    return failure;
}

// The arguments come with their own parentheses, so wmove becomes return library.wmove(window,
// row, column), and an empty pair makes a call without arguments. Returning the result of a void
// call is allowed, which lets delscreen share this form.
#define QUAVERLY_CURSES_FORWARD(name, result, parameters, arguments) \
    result name parameters {                                         \
        return library.name arguments;                               \
    }
QUAVERLY_CURSES_CALLS(QUAVERLY_CURSES_FORWARD)

char* tiparm(const char* format, int first, int second) {
    // The library takes as many arguments as the format asks for, so a format with one number
    // ignores second; one that needs a string or a third number must not be passed here.
    return library.tiparm(format, first, second);
}
term* cur_term() {
    return *library.cur_term;
}
// Null until newterm has made a screen, so windows are drawn on only after that.
WINDOW* stdscr() {
    return *library.stdscr;
}
WINDOW* curscr() {
    return *library.curscr;
}
// Follows resizeterm, so the size has to be read again after each call of it.
int lines() {
    return *library.LINES;
}
int columns() {
    return *library.COLS;
}
// Set by start_color, as is the number of pairs below; ask for either only after that call.
int colours() {
    return *library.COLORS;
}
int colourPairs() {
    return *library.COLOR_PAIRS;
}
chtype alternateCharacter(char letter) {
    // The table is filled when a screen starts. The cast keeps a char above 127 from becoming a
    // negative index where char is signed; 'q', for example, reads element 113.
    return library.acs_map[static_cast<unsigned char>(letter)];
}

}  // namespace curses
