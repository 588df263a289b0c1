#include "terminal/ansi_writer.h"

namespace {

void addNumber(std::string& bytes, int value) {
    bytes += std::to_string(value);
}

// The colours a look asks of the terminal. Pair 0 is light grey on black set outright, as
// the curses screen draws it; without colours the terminal's own (-1) is all there is.
void coloursOf(const CellLook& look, ColourMode mode, int& foreground, int& background) {
    const bool own = mode == ColourMode::None;
    foreground = own ? -1 : look.foreground;
    background = own ? -1 : look.background;
}

bool sameLook(const CellLook& look, ColourMode mode, const AnsiPen& pen) {
    int foreground, background;
    coloursOf(look, mode, foreground, background);
    return pen.known && foreground == pen.foreground && background == pen.background &&
           look.bold == pen.bold && look.reverse == pen.reverse;
}

// Only what differs from the pen, in one SGR; a reset (0) first where an attribute has to go.
void setLook(std::string& bytes, const CellLook& look, ColourMode mode, AnsiPen& pen) {
    int foreground, background;
    coloursOf(look, mode, foreground, background);
    std::string parameters;
    auto add = [&parameters](int value) {
        if (!parameters.empty()) parameters += ';';
        addNumber(parameters, value);
    };
    if (!pen.known || (pen.bold && !look.bold) || (pen.reverse && !look.reverse)) {
        add(0);
        pen.known = true;
        pen.foreground = pen.background = -1;
        pen.bold = pen.reverse = false;
    }
    if (look.bold && !pen.bold) add(1);
    if (look.reverse && !pen.reverse) add(7);
    if (foreground != pen.foreground)
        add(foreground < 0 ? 39 : foreground >= 8 ? 90 + foreground - 8 : 30 + foreground);
    if (background != pen.background) add(background < 0 ? 49 : 40 + background);
    pen.foreground = foreground;
    pen.background = background;
    pen.bold = look.bold;
    pen.reverse = look.reverse;
    bytes += "\x1b[";
    // A lone reset needs no number.
    if (parameters != "0") bytes += parameters;
    bytes += 'm';
}

}  // namespace

std::string ansiUpdate(const Page& shown, const Page& next, ColourMode mode, int top, int left,
                       std::string (*encode)(uint8_t code), AnsiPen& pen) {
    std::string bytes;
    for (int row = 0; row < screenRows; ++row) {
        const int terminalRow = top + row + 1;
        for (int column = 0; column < screenColumns; ++column) {
            if (shown[row][column] == next[row][column]) continue;
            const int terminalColumn = left + column + 1;
            if (pen.row != terminalRow || pen.column != terminalColumn) {
                const int gap = terminalColumn - pen.column;
                // A short gap on the same row: the cells again, when they cost less than a
                // move and look as the pen does.
                bool rewrite = pen.row == terminalRow && gap > 0 && gap <= 3;
                for (int k = column - gap; rewrite && k < column; ++k) {
                    const Cell& cell = next[row][k];
                    rewrite = cell.code >= 32 && cell.code < 127 &&
                              sameLook(cellLook(cell.foreground, cell.background, mode), mode, pen);
                }
                if (rewrite) {
                    for (int k = column - gap; k < column; ++k)
                        bytes += static_cast<char>(next[row][k].code);
                } else if (pen.row == terminalRow && gap > 0) {
                    bytes += "\x1b[";
                    if (gap > 1) addNumber(bytes, gap);
                    bytes += 'C';
                } else {
                    bytes += "\x1b[";
                    addNumber(bytes, terminalRow);
                    if (terminalColumn > 1) {
                        bytes += ';';
                        addNumber(bytes, terminalColumn);
                    }
                    bytes += 'H';
                }
                pen.row = terminalRow;
                pen.column = terminalColumn;
            }
            const Cell& cell = next[row][column];
            CellLook look = cellLook(cell.foreground, cell.background, mode);
            if (!sameLook(look, mode, pen)) setLook(bytes, look, mode, pen);
            bytes += encode(cell.code);
            // Past the last column the terminal's cursor waits to wrap: its place is not known.
            if (pen.column >= left + screenColumns)
                pen.row = pen.column = 0;
            else
                ++pen.column;
        }
    }
    return bytes;
}
