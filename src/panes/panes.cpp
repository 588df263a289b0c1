/*
 * Draws the two panes of the chooser and runs a key loop for each, keeping cursors and scroll
 * positions in the ChooserDialog passed in. Each pass of a loop shows the bar, waits for a key and
 * takes the bar off, then either returns an outcome or hands the key to a move function. A move
 * function that returns true has asked for the pane to be drawn again; false means that moving the
 * bar is enough. The loops draw no list text on entry, so the pane has to be on the screen before
 * its loop starts.
 */
#include <string>

#include "console/ascii.h"
#include "console/frames.h"
#include "console/keys.h"
#include "panes/dialog.h"

namespace {

// A DOS name of eight characters, a dot and three more fills this exactly.
constexpr int fieldWidth = 12;
constexpr int fileScreenColumns[3] = {7, 24, 41};
constexpr int dirColumn = 62;
// The track covers columns 7 to 56, so the thumb has 49 steps to move through, the factor in
// filesThumbColumn.
constexpr int filesBarRow = 22, filesBarFirst = 7, filesBarCells = 50;
// Rows 8 to 21 are 14 cells, which gives directoriesThumbRow its 13 steps.
constexpr int dirBarColumn = 75, dirBarFirst = 8, dirBarLast = 21;

// A name wider than its field would run into the next column or the frame.
std::string fieldText(const std::string& text) {
    return text.substr(0, fieldWidth);
}

// Takes grid columns, not view columns. Places outside the grid read as blank, since the view may
// run past its right edge when leftColumn is near the end. The blank is static because a reference
// to it is returned.
const std::string& gridText(const ChooserDialog& dialog, int column, int row) {
    static const std::string blank;
    if (column < 0 || column >= gridColumnCount || row < 0 || row >= gridRowCount) return blank;
    return dialog.lists.fileGrid[column][row];
}

const std::string& directoryText(const ChooserDialog& dialog, int index) {
    static const std::string blank;
    const auto& list = dialog.lists.directoryList;
    if (index < 0 || index >= static_cast<int>(list.size())) return blank;
    return list[index];
}

// A highlight bar: shown or taken off, the characters untouched.
void showBar(Console& console, int column, int row, int count, bool on) {
    setColours(console, on ? listHighlightColours : screenColours);
    recolourCells(console, static_cast<int16_t>(column), static_cast<int16_t>(row),
                  static_cast<int16_t>(count));
    // Going back to the normal colours matters: drawDirectoriesPane sets none of its own.
    setColours(console, screenColours);
}

void showFilesBar(Console& console, const ChooserDialog& dialog, bool on) {
    // Bars start at 6, 23 and 40, one cell left of the names at 7, 24 and 41.
    showBar(console, 6 + 17 * dialog.fileColumn, paneFirstRow + dialog.fileRow, 18, on);
}

void showDirectoriesBar(Console& console, const ChooserDialog& dialog, bool on) {
    // Cells 61 to 74: the name field with one cell on either side, stopping short of the scroll
    // bar in column 75.
    showBar(console, 61, paneFirstRow + dialog.dirRow, 14, on);
}

// The cursor keys arrive as negated scan codes, so they can't be mistaken for letters here.
bool isSearchKey(int code) {
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
           (code >= '0' && code <= '9');
}

char searchCharacter(int code) {
    return upperAscii(static_cast<char>(code));
}

bool beginsWith(const std::string& text, char ch) {
    return !text.empty() && text[0] == ch;
}

// Clamps the files cursor's row onto the last file when it sits in the last column.
void clampToLastFile(ChooserDialog& d) {
    // lastRow applies to the last column only, so a row in an earlier column is left as it is.
    if (d.leftColumn + d.fileColumn == d.lists.lastColumn && d.fileRow > d.lists.lastRow)
        d.fileRow = d.lists.lastRow;
}

// Returns whether the pane must be redrawn.
bool searchFiles(ChooserDialog& d, char ch) {
    // The search goes by grid position, from the file after the cursor to the end, then from the
    // top back to the cursor. The starting place has to be inside the grid, or the second loop
    // would not meet it and stop.
    const int startColumn = d.leftColumn + d.fileColumn;
    const int startRow = d.fileRow;
    auto advance = [](int& column, int& row) {
        if (++row >= rowsPerColumn) {
            row = 0;
            ++column;
        }
    };
    int column = startColumn;
    int row = startRow;
    advance(column, row);
    while (column <= d.lists.lastColumn && !beginsWith(gridText(d, column, row), ch))
        advance(column, row);
    if (column > d.lists.lastColumn) {
        column = 0;
        row = 0;
        while (!(column == startColumn && row == startRow) &&
               !beginsWith(gridText(d, column, row), ch))
            advance(column, row);
        // Back at the start without a match: no other file begins with this character, even if the
        // one under the cursor does, and the cursor stays.
        if (column == startColumn && row == startRow) return false;
    }
    // The match's column becomes the leftmost one, so view columns past the last file are drawn
    // blank.
    d.leftColumn = static_cast<int16_t>(column);
    d.fileColumn = 0;
    d.fileRow = static_cast<int16_t>(row);
    return true;
}

// Looks below the bar first, then from the top down to it. The entry under the bar is not tested,
// so pressing the same letter again steps round the matches. A match moves to the pane's first
// row.
bool searchDirectories(ChooserDialog& d, char ch) {
    const int start = d.dirTop + d.dirRow;
    int found = -1;
    for (int i = start + 1; i <= d.lists.lastDirIndex && found < 0; ++i)
        if (beginsWith(directoryText(d, i), ch)) found = i;
    for (int i = 0; i < start && found < 0; ++i)
        if (beginsWith(directoryText(d, i), ch)) found = i;
    if (found < 0) return false;
    d.dirTop = static_cast<int16_t>(found);
    d.dirRow = 0;
    return true;
}

// The files cursor's moves, one per key; each returns whether the pane scrolled and must be
// redrawn. The grid is read down each column, then on to the next.
bool filesDown(ChooserDialog& d) {
    ++d.fileRow;
    // On the last file the step is taken back here, so Down stays there and never reaches the
    // column change below.
    clampToLastFile(d);
    if (d.fileRow <= 11) return false;
    d.fileRow = 0;
    if (++d.fileColumn <= 2) return false;
    // The bar stays in the right-hand view column and the grid moves under it: from leftColumn 0,
    // view column 2, row 11, the cursor goes to leftColumn 1, view column 2, row 0, which is grid
    // column 3.
    d.fileColumn = 2;
    ++d.leftColumn;
    return true;
}

bool filesUp(ChooserDialog& d) {
    if (--d.fileRow >= 0) return false;
    // Already on the first file: undo the step and stay.
    if (d.leftColumn + d.fileColumn == 0) {
        d.fileRow = 0;
        return false;
    }
    d.fileRow = 11;
    if (--d.fileColumn >= 0) return false;
    d.fileColumn = 0;
    --d.leftColumn;
    return true;
}

bool filesLeft(ChooserDialog& d) {
    if (--d.fileColumn >= 0) return false;
    d.fileColumn = 0;
    // With no column further left, Left goes to the first file instead.
    if (d.leftColumn == 0) {
        d.fileRow = 0;
        return false;
    }
    --d.leftColumn;
    return true;
}

bool filesRight(ChooserDialog& d) {
    const int16_t lastColumn = d.lists.lastColumn;
    ++d.fileColumn;
    // With no column further right, Right goes to the last file instead.
    if (d.leftColumn + d.fileColumn > lastColumn) {
        d.fileColumn = static_cast<int16_t>(lastColumn - d.leftColumn);
        d.fileRow = d.lists.lastRow;
    }
    clampToLastFile(d);
    if (d.fileColumn <= 2) return false;
    // The grid column stays the same while the view moves: 0 + 3 becomes 1 + 2.
    d.fileColumn = 2;
    ++d.leftColumn;
    clampToLastFile(d);
    return true;
}

// Returns whether the pane must be redrawn.
bool moveFilesCursor(ChooserDialog& d, int code) {
    switch (code) {
        case -scanHome:
            d.leftColumn = d.fileColumn = d.fileRow = 0;
            return true;
        case -scanEnd:
            // The last column is shown leftmost, with the two view columns after it blank.
            d.leftColumn = d.lists.lastColumn;
            d.fileColumn = 0;
            d.fileRow = d.lists.lastRow;
            return true;
        case -scanDown:
            return filesDown(d);
        case -scanUp:
            return filesUp(d);
        case -scanLeft:
            return filesLeft(d);
        case -scanRight:
            return filesRight(d);
        default:
            return isSearchKey(code) && searchFiles(d, searchCharacter(code));
    }
}

bool moveDirectoriesCursor(ChooserDialog& d, int code) {
    const int16_t lastDirIndex = d.lists.lastDirIndex;
    switch (code) {
        case -scanDown:
            ++d.dirRow;
            // A step past the last entry is taken back, so the bar stays put and nothing scrolls.
            if (d.dirTop + d.dirRow > lastDirIndex) --d.dirRow;
            if (d.dirRow > 11) {
                d.dirRow = 11;
                ++d.dirTop;
                if (d.dirTop + 11 > lastDirIndex)
                    d.dirTop = static_cast<int16_t>(lastDirIndex - 11);
                return true;
            }
            return false;
        case -scanUp:
            if (--d.dirRow < 0) {
                // At the top row the list scrolls instead of the bar; at the very start of the
                // list nothing moves, though a redraw is still asked for.
                d.dirRow = 0;
                if (d.dirTop > 0) --d.dirTop;
                return true;
            }
            return false;
        case -scanHome:
            d.dirRow = 0;
            d.dirTop = 0;
            return true;
        case -scanEnd:
            d.dirRow = 0;
            // The last entry is shown in the first row with blanks below. An empty list has a
            // negative last index, which must not become dirTop.
            d.dirTop = lastDirIndex < 0 ? 0 : lastDirIndex;
            return true;
        default:
            if (isSearchKey(code)) return searchDirectories(d, searchCharacter(code));
            return false;
    }
}

}  // namespace

int roundHalfEven(int numerator, int denominator) {
    int quotient = numerator / denominator;
    int remainder = numerator % denominator;
    // C++ division truncates toward zero; this turns it into a floor with a remainder that is not
    // negative. For -7 / 2, -3 and -1 become -4 and 1.
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    const int twice = 2 * remainder;
    // On an exact half only an odd quotient goes up: 5 / 2 gives 2, and 7 / 2 gives 4.
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) ++quotient;
    return quotient;
}

int filesThumbColumn(const ChooserDialog& d) {
    const int last = d.lists.lastColumn;
    // A single column can't scroll, and dividing by its index would be a division by zero.
    if (last == 0) return filesBarFirst;
    // leftColumn / lastColumn * 49 + 7, in whole numbers so that halves round exactly.
    return roundHalfEven(d.leftColumn * 49 + 7 * last, last);
}

int directoriesThumbRow(const ChooserDialog& d) {
    const int last = d.lists.lastDirIndex;
    if (last <= 0) return dirBarFirst;
    // Runs from row 8 at dirTop 0 to row 21 at dirTop equal to last; dirTop 3 of 6 gives 87 / 6,
    // or 14.5, and so row 14.
    return roundHalfEven(d.dirTop * 13 + 8 * last, last);
}

void drawFilesPane(Console& console, const ChooserDialog& dialog) {
    // Composed out of sight so that the pane never shows half drawn.
    setTextMode(console, 2, 1);
    setColours(console, screenColours);
    // Page 2 needs the rest of the dialog first, because the copy back replaces the whole of page
    // 1.
    copyPage(console, 1, 2);
    for (int view = 0; view < 3; ++view) {
        const int column = dialog.leftColumn + view;
        for (int row = 0; row < rowsPerColumn; ++row) {
            // Blanked first, or a shorter name would leave the tail of the old one behind it.
            writeTextAt(console, paneFirstRow + row, fileScreenColumns[view],
                        std::string(fieldWidth, ' '));
            writeTextAt(console, paneFirstRow + row, fileScreenColumns[view],
                        fieldText(gridText(dialog, column, row)));
        }
    }
    writeTextAt(console, filesBarRow, filesBarFirst,
                std::string(filesBarCells, static_cast<char>(shadeLight)));
    putCode(console, filesBarRow, filesThumbColumn(dialog), blockFull);
    copyPage(console, 2, 1);
    setTextMode(console, 1, 1);
    setColours(console, screenColours);
}

void drawDirectoriesPane(Console& console, const ChooserDialog& dialog) {
    for (int i = 0; i < rowsPerColumn; ++i) {
        const int row = paneFirstRow + i;
        writeTextAt(console, row, dirColumn, std::string(fieldWidth, ' '));
        writeTextAt(console, row, dirColumn, fieldText(directoryText(dialog, dialog.dirTop + i)));
    }
    for (int row = dirBarFirst; row <= dirBarLast; ++row)
        putCode(console, row, dirBarColumn, shadeLight);
    putCode(console, directoriesThumbRow(dialog), dirBarColumn, blockFull);
}

std::string listedFilePath(const ChooserDialog& dialog, const std::string& name) {
    const std::string drive = std::string(1, dialog.listedDrive) + ":\\";
    // The root needs its own case: an empty directory joined in the usual way would give two
    // backslashes. Otherwise C, SOUNDS and A.WAV make C:\SOUNDS\A.WAV.
    return dialog.listedRoot ? drive + name : drive + dialog.listedDirectory + "\\" + name;
}

namespace {

// While a WAV file is chosen, Space plays the highlighted one and is taken here.
int waitFilesKey(Terminal& terminal, Hearing* hearing, const ChooserDialog& dialog,
                 const std::string& name) {
    if (!hearing) return waitKeyCode(terminal);
    for (;;) {
        const KeyPair key = waitKeyHearing(terminal);
        if (!isSpaceKey(key)) return signedCodeOf(key);
        SoundToPlay sound;
        sound.kind = SoundToPlay::WavFile;
        sound.path = listedFilePath(dialog, name);
        // On a blank cell Space does nothing, but it is still taken and the wait goes on.
        if (!name.empty()) hearSound(terminal, *hearing, sound);
    }
}

}  // namespace

PaneOutcome runFilesPane(Console& console, Terminal& terminal, ChooserDialog& dialog,
                         std::string& chosenPath, Hearing* hearing) {
    // Only the place within the view is restored or reset; leftColumn is used as the dialog holds
    // it.
    if (dialog.restoreFiles) {
        dialog.fileColumn = dialog.savedFileColumn;
        dialog.fileRow = dialog.savedFileRow;
    } else {
        dialog.fileColumn = 0;
        dialog.fileRow = 0;
    }
    for (;;) {
        showFilesBar(console, dialog, true);
        const std::string& name =
            gridText(dialog, dialog.leftColumn + dialog.fileColumn, dialog.fileRow);
        chosenPath = name;
        writeTextAt(console, fileNameRow, fileNameColumn, std::string(13, ' '));
        writeTextAt(console, fileNameRow, fileNameColumn, fieldText(name));
        const int code = waitFilesKey(terminal, hearing, dialog, name);
        // Taken off before the key is acted on, while fileColumn and fileRow still say where the
        // bar is.
        showFilesBar(console, dialog, false);
        switch (code) {
            case keyEsc:
                // chosenPath is left holding the bare name under the cursor; only Enter makes it a
                // full path.
                return ChooserCancelled;
            case keyTab:
                dialog.savedFileColumn = dialog.fileColumn;
                dialog.savedFileRow = dialog.fileRow;
                dialog.restoreFiles = true;
                dialog.activePane = DirectoriesPane;
                return SwitchPane;
            case keyEnter:
                chosenPath = listedFilePath(dialog, name);
                return FileChosen;
            default:
                if (moveFilesCursor(dialog, code)) drawFilesPane(console, dialog);
        }
    }
}

PaneOutcome runDirectoriesPane(Console& console, Terminal& terminal, ChooserDialog& dialog) {
    dialog.dirRow = dialog.restoreDirectories ? dialog.savedDirRow : 0;
    for (;;) {
        showDirectoriesBar(console, dialog, true);
        const int code = waitKeyCode(terminal);
        showDirectoriesBar(console, dialog, false);
        switch (code) {
            case keyEsc:
                return ChooserCancelled;
            case keyTab:
                // With no files there is nothing to move to, so Tab is ignored; the break leaves
                // the switch and the loop waits for the next key.
                if (dialog.lists.filesEmpty) break;
                dialog.savedDirRow = dialog.dirRow;
                dialog.restoreDirectories = true;
                dialog.activePane = FilesPane;
                return SwitchPane;
            case keyEnter: {
                const int index = dialog.dirTop + dialog.dirRow;
                // Only an empty list has no entry under the bar.
                if (index > dialog.lists.lastDirIndex) break;
                dialog.savedDirRow = dialog.dirRow;
                dialog.restoreDirectories = true;
                return EntryChosen;
            }
            default:
                if (moveDirectoriesCursor(dialog, code)) drawDirectoriesPane(console, dialog);
        }
    }
}
