#include "platform/terminfo.h"

#include <unistd.h>

// A file of its own: term.h defines macros (columns, lines...) that clash with plain names.
#include <curses.h>
#include <term.h>

bool terminfoHasEntry(const std::string& name) {
    if (name.empty()) return false;
    // With an error variable to fill in, setupterm returns on an unknown type; given a null
    // pointer it would print a message and exit.
    int error = 0;
    TERMINAL* previous = cur_term;
    if (setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) return false;
    // setupterm has made the new entry current, so the previous one goes back before the new one
    // is freed.
    TERMINAL* found = set_curterm(previous);
    del_curterm(found);
    return true;
}
