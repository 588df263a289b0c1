/*
 * Answers questions about a terminal type from two sources. terminfoHasEntry and ansiLikeTerminal
 * go through the curses library loaded at run time, while terminfoFileFound looks only at the file
 * system and withoutPadding only at its text. ansiLikeTerminal asks about the entry that is
 * current in ncurses, so one has to be set up before it is called.
 */
#include "terminal/terminfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/curses_library.h"

bool terminfoHasEntry(const std::string& name) {
    if (name.empty() || !curses::load().empty()) return false;
    int error = 0;
    term* previous = curses::cur_term();
    if (curses::setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) return false;
    // The order matters: setupterm made the new entry current, so the caller's is put back before
    // the new one is freed. Freed first, cur_term would point at released memory.
    term* found = curses::set_curterm(previous);
    curses::del_curterm(found);
    return true;
}

namespace {

bool entryIn(const std::string& directory, const std::string& name) {
    if (directory.empty()) return false;
    char hex[3];
    // The database comes in two layouts, by first letter or by its hexadecimal code: "xterm" lies
    // under x/ or under 78/.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    struct stat status;
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
        std::string path = directory + "/" + sub + "/" + name;
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return true;
    }
    return false;
}

// Filled in with two numbers; "" where the terminal lacks it.
std::string filled(const char* name, int first, int second) {
    char* value = curses::tigetstr(name);
    // tigetstr returns null for an absent capability and -1 for a name that is no string
    // capability; neither may be read as text.
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    char* text = curses::tiparm(value, first, second);
    return text ? text : "";
}

std::string plain(const char* name) {
    char* value = curses::tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    return value;
}

}  // namespace

bool terminfoFileFound(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    std::string directories;
    if (const char* own = std::getenv("TERMINFO")) directories += std::string(own) + ":";
    if (const char* home = std::getenv("HOME")) directories += std::string(home) + "/.terminfo:";
    if (const char* more = std::getenv("TERMINFO_DIRS")) directories += std::string(more) + ":";
    directories += "/etc/terminfo:/lib/terminfo:/usr/share/terminfo";
    size_t start = 0;
    // An empty piece, as from "a::b", is passed over by entryIn.
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        if (entryIn(directories.substr(start, end - start), name)) return true;
        start = end + 1;
    }
    return false;
}

bool ansiLikeTerminal(bool colours, bool sixteen) {
    // cup counts from 0 in its parameters and from 1 in what it sends, so 4 and 9 must come out as
    // 5;10.
    if (filled("cup", 4, 9) != "\x1b[5;10H" || filled("cuf", 3, 0) != "\x1b[3C") return false;
    // Writing the last cell of the screen must not scroll it.
    if (curses::tigetflag("am") == 1 && curses::tigetflag("xenl") != 1) return false;
    if (plain("bold") != "\x1b[1m" || plain("rev") != "\x1b[7m") return false;
    const std::string reset = plain("sgr0");
    if (reset != "\x1b[m" && reset != "\x1b[0m" && reset != "\x1b(B\x1b[m" &&
        reset != "\x1b(B\x1b[0m")
        return false;
    if (!colours) return true;
    if (filled("setaf", 1, 0) != "\x1b[31m" || filled("setab", 4, 0) != "\x1b[44m") return false;
    return !sixteen || filled("setaf", 9, 0) == "\x1b[91m";
}
std::string withoutPadding(const std::string& capability) {
    std::string text;
    for (size_t i = 0; i < capability.size(); ++i) {
        if (capability.compare(i, 2, "$<") == 0) {
            size_t end = capability.find('>', i + 2);
            // Only digits, '.', '*' and '/' may stand before the '>': "$<50>" is dropped whole,
            // "$<a>" stays as text.
            if (end != std::string::npos &&
                capability.find_first_not_of("0123456789.*/", i + 2) == end) {
                i = end;
                continue;
            }
        }
        text += capability[i];
    }
    return text;
}
