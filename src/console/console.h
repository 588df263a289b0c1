#pragma once
// The 80x25 colour text screen: three pages of cells, a cursor and the current colours.
// Pure model; what reaches a real terminal is the platform presenter's business.

#include <array>
#include <cstdint>
#include <string>

#include "console/colours.h"

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int pageCount = 3;

struct Cell {
    uint8_t code = 32;
    uint8_t foreground = 7;  // 0-15
    uint8_t background = 0;  // 0-7
    bool operator==(const Cell&) const = default;
};

using Page = std::array<std::array<Cell, screenColumns>, screenRows>;  // [row-1][column-1]

struct Console {
    std::array<Page, pageCount> pages{};
    int writtenPage = 0;
    int shownPage = 0;
    int row = 1;
    int column = 1;
    bool pastEnd = false;  // written in column 80; the next character starts a new line
    uint8_t foreground = 7;
    uint8_t background = 0;
    // The cursor is shown at its place (while a line is typed); hidden otherwise.
    bool cursorShown = false;
    // Bumped on every change of a shown cell or of the shown page, so presenters can skip work.
    uint64_t revision = 0;
};

void setTextMode(Console& console, int writtenPage, int shownPage);
void copyPage(Console& console, int source, int destination);
void clearScreen(Console& console);
void setColours(Console& console, int foreground, int background);
void setColours(Console& console, Colours colours);
void setForeground(Console& console, int foreground);
void setBackground(Console& console, int background);
void moveCursor(Console& console, int row, int column);
void writeText(Console& console, const std::string& text);
// writeText in the given colours, then back to screenColours: how a highlight bar over a
// menu item or a slot is shown and taken off.
void writeInColours(Console& console, const std::string& text, Colours colours);
void writeLine(Console& console, const std::string& text = "");
// moveCursor, then writeText; the second starts the text at centreColumn.
void writeTextAt(Console& console, int row, int column, const std::string& text);
void writeCentred(Console& console, int row, const std::string& text);
void writeNumber(Console& console, int16_t number);
std::string numberText(int16_t number);
uint8_t charAt(const Console& console, int row, int column);
int centreColumn(const std::string& text);

// Reading back cells, for tests and presenters. Rows and columns count from 1.
const Cell& cellAt(const Console& console, int page, int row, int column);
// The characters of columns first..last of a row of a page, as text.
std::string rowText(const Console& console, int page, int row, int first = 1,
                    int last = screenColumns);
