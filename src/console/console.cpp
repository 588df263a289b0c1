/*
 * Text is drawn into the written page at the cursor in the current colours, while revision tells
 * presenters about changes to the shown page, which may be a different one. writeText decides
 * whether a text fits the rest of the row, then putChar stores its characters one by one and
 * newLine moves down or scrolls. The cursor and colours stay in Console between calls, so the
 * order of moves, colour changes and writes matters.
 */
#include "console/console.h"

namespace {

Page& written(Console& console) {
    return console.pages[console.writtenPage];
}

void touched(Console& console) {
    if (console.writtenPage == console.shownPage) ++console.revision;
}

void blankRow(Console& console, int row) {
    for (auto& cell : written(console)[row - 1])
        cell = Cell{32, console.foreground, console.background};
}

// Rows 1 to 24 scroll; row 25 stays.
void newLine(Console& console) {
    console.pastEnd = false;
    console.column = 1;
    if (console.row < 24) {
        ++console.row;
        return;
    }
    // A cursor on row 24 or 25 ends up here: row 1 is lost, and writing goes on in row 24.
    Page& page = written(console);
    for (int row = 1; row < 24; ++row) page[row - 1] = page[row];
    blankRow(console, 24);
    console.row = 24;
    touched(console);
}

void putChar(Console& console, uint8_t code) {
    // The wrap owed by a write in column 80 is made only when another character comes, so a text
    // that exactly fills row 24 does not scroll the screen.
    if (console.pastEnd) newLine(console);
    written(console)[console.row - 1][console.column - 1] =
        Cell{code, console.foreground, console.background};
    touched(console);
    if (console.column == screenColumns)
        console.pastEnd = true;
    else
        ++console.column;
}

}  // namespace

void setTextMode(Console& console, int writtenPage, int shownPage) {
    console.writtenPage = writtenPage;
    if (console.shownPage != shownPage) ++console.revision;
    console.shownPage = shownPage;
}

void copyPage(Console& console, int source, int destination) {
    console.pages[destination] = console.pages[source];
    if (destination == console.shownPage) ++console.revision;
}

void clearScreen(Console& console) {
    for (int row = 1; row <= screenRows; ++row) blankRow(console, row);
    touched(console);
    console.row = 1;
    console.column = 1;
    console.pastEnd = false;
}

void setColours(Console& console, int foreground, int background) {
    setForeground(console, foreground);
    setBackground(console, background);
}

void setColours(Console& console, Colours colours) {
    setColours(console, colours.foreground, colours.background);
}

void setForeground(Console& console, int foreground) {
    console.foreground = static_cast<uint8_t>(foreground & 15);
}

void setBackground(Console& console, int background) {
    console.background = static_cast<uint8_t>(background & 7);
}

void moveCursor(Console& console, int row, int column) {
    console.row = row < 1 ? 1 : row > screenRows ? screenRows : row;
    console.column = column < 1 ? 1 : column > screenColumns ? screenColumns : column;
    console.pastEnd = false;
}

void writeInColours(Console& console, const std::string& text, Colours colours) {
    setColours(console, colours);
    writeText(console, text);
    setColours(console, screenColours);
}

void writeText(Console& console, const std::string& text) {
    // At column 75 six cells are left, so a six-character text stays on the row and a
    // seven-character one starts on the next.
    int left = console.pastEnd ? 0 : screenColumns - console.column + 1;
    bool atLineStart = console.column == 1 && !console.pastEnd;
    // From column 1 a new line would gain no room, so a text longer than 80 characters starts
    // there and wraps in putChar.
    if (!atLineStart && static_cast<int>(text.size()) > left) newLine(console);
    for (char c : text) putChar(console, static_cast<uint8_t>(c));
}

void writeTextAt(Console& console, int row, int column, const std::string& text) {
    moveCursor(console, row, column);
    writeText(console, text);
}

void writeCentred(Console& console, int row, const std::string& text) {
    writeTextAt(console, row, centreColumn(text), text);
}

void writeLine(Console& console, const std::string& text) {
    writeText(console, text);
    // After a text ending in column 80 this makes the owed wrap itself, so no empty row follows.
    newLine(console);
}

std::string numberText(int16_t number) {
    if (number < 0) return "-" + std::to_string(-static_cast<int>(number));
    return " " + std::to_string(number);
}

void writeNumber(Console& console, int16_t number) {
    writeText(console, numberText(number) + " ");
}

uint8_t charAt(const Console& console, int row, int column) {
    return console.pages[console.writtenPage][row - 1][column - 1].code;
}

int centreColumn(const std::string& text) {
    // Ten characters start at column 35 and end at 44; 80 give column 0, which moveCursor raises
    // to 1.
    return 40 - static_cast<int>(text.size()) / 2;
}

const Cell& cellAt(const Console& console, int page, int row, int column) {
    return console.pages[page][row - 1][column - 1];
}

std::string rowText(const Console& console, int page, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(console.pages[page][row - 1][column - 1].code);
    return text;
}
